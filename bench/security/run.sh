#!/usr/bin/env bash
# Resilience figures of the real binary (not run by CI), from a clean clone: installs what is
# missing, configures and builds, starts the local servers, a schema of its own, a game server that
# accepts GM calls and never answers and a private FerretDB (which the run stops with SIGSTOP; the
# shared servers are never stopped). figures.py prints each measure with its figure, target and
# whether it is met; then the stall figures of stalls.sh. Loopback only; bounded in time; stops
# what it started.
#   bench/security/run.sh
. "$(dirname "$0")/../lib.sh"
bench_build_targets opsdesk gm_test_server
bench_services
bench_schema 0

gm_port=$(bench_port)
"$bench_build/tests/tools/gm_test_server" --port "$gm_port" --quiet --stall sendmail &
bench_pids+=($!)
ferret_port=$(bench_port)
mkdir -p "$bench_tmp/ferret"
"$bench_root/tools/bin/ferretdb" --handler=sqlite --sqlite-url="file:$bench_tmp/ferret/" \
  --state-dir="$bench_tmp/ferret" --listen-addr="127.0.0.1:$ferret_port" --telemetry=disable \
  --debug-addr=- --log-level=error >/dev/null 2>&1 &
ferret_pid=$!
bench_pids+=("$ferret_pid")
bench_cont_ferret() { kill -CONT "$ferret_pid" 2>/dev/null || true; }
bench_cleanup_hooks+=(bench_cont_ferret)
for i in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$ferret_port") 2>/dev/null && break; sleep 0.1; done

BENCH_MYSQL_LINK="mysql:$OPSDESK_MYSQL_USER:$OPSDESK_MYSQL_PASSWORD@tcp($OPSDESK_MYSQL_HOST:$OPSDESK_MYSQL_PORT)/$bench_schema_name?charset=utf8mb4" \
BENCH_REDIS="$OPSDESK_REDIS_HOST:$OPSDESK_REDIS_PORT,0" BENCH_PASSWORD="$bench_password" \
BENCH_GM_PORT="$gm_port" BENCH_FERRET_PORT="$ferret_port" BENCH_FERRET_PID="$ferret_pid" \
  python3 "$bench_root/bench/security/figures.py" "$bench_binary" "$bench_root"

if [ "${BENCH_SECURITY_STALLS:-1}" = 1 ]; then
  OPSDESK_BUILD_DIR="$bench_build" "$bench_root/bench/security/stalls.sh"
fi
