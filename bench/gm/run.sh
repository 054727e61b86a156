#!/usr/bin/env bash
# Builds and runs the gift-code download bench against the local test servers (scripts/services
# start). Usage: bench/gm/run.sh [codes]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" bench_gm_cdk_download
OPSDESK_SERVICES_ENV="$root/var/services.env" OPSDESK_ROOT="$root" \
  "$build/bench/gm/bench_gm_cdk_download" "$@"
