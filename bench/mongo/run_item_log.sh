#!/usr/bin/env bash
# Builds and runs the item-log and online-count bench against the local test servers
# (scripts/services start). Usage: bench/mongo/run_item_log.sh [records] [servers] [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" bench_mongo_item_log
OPSDESK_SERVICES_ENV="${OPSDESK_SERVICES_ENV:-$root/var/services.env}" OPSDESK_ROOT="$root" \
  "$build/bench/mongo/bench_mongo_item_log" "$@"
