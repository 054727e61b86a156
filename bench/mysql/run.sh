#!/usr/bin/env bash
# Builds and runs the page benchmark against the local MariaDB (scripts/services start first).
# Usage: bench/mysql/run.sh [sizes, default 10000,100000,1000000]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OPSDESK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
ninja -C "$build" bench_mysql_page >/dev/null
OPSDESK_ROOT=$(pwd) OPSDESK_SERVICES_ENV=$(pwd)/var/services.env "$build/bench/mysql/bench_mysql_page" "${1:-10000,100000,1000000}"
