#!/usr/bin/env bash
# Builds and runs the nightly lifetime-value bench against the local test servers (scripts/services start).
# Usage: bench/task/run_ltv.sh [days] [registrations a day] [orders a day] [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" bench_task_ltv
OPSDESK_SERVICES_ENV="$root/var/services.env" OPSDESK_ROOT="$root" \
  "$build/bench/task/bench_task_ltv" "$@"
