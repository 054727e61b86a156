#!/usr/bin/env bash
# Resilience figures of the real binary (not run by CI), from a clean clone: installs what is
# missing, configures and builds, starts the local servers, a schema of its own, a game server that
# accepts GM calls and never answers and a private FerretDB (which the run stops with SIGSTOP; the
# shared servers are never stopped). figures.py prints each measure with its figure, target and
# whether it is met; then the stall figures of stalls.sh. Loopback only; bounded in time; stops
# what it started.
#   bench/security/run.sh
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/peers.sh"
bench_build_targets opsdesk gm_test_server
bench_services
bench_schema 0

security_peers

BENCH_MYSQL_LINK="mysql:$OPSDESK_MYSQL_USER:$OPSDESK_MYSQL_PASSWORD@tcp($OPSDESK_MYSQL_HOST:$OPSDESK_MYSQL_PORT)/$bench_schema_name?charset=utf8mb4" \
BENCH_REDIS="$OPSDESK_REDIS_HOST:$OPSDESK_REDIS_PORT,0" BENCH_PASSWORD="$bench_password" \
BENCH_GM_PORT="$gm_port" BENCH_FERRET_PORT="$ferret_port" BENCH_FERRET_PID="$ferret_pid" \
  python3 "$bench_root/bench/security/figures.py" "$bench_binary" "$bench_root"

if [ "${BENCH_SECURITY_STALLS:-1}" = 1 ]; then
  OPSDESK_BUILD_DIR="$bench_build" "$bench_root/bench/security/stalls.sh"
fi
