#!/usr/bin/env bash
# Resilience figures of the real binary (not run by CI), from a clean clone: installs what is
# missing, configures and builds, starts the local servers, a schema of its own, a game server that
# accepts GM calls and never answers, a private FerretDB (which the run stops with SIGSTOP; the
# shared servers are never stopped) and a private MariaDB whose wait_timeout is 2 s. figures.py
# prints each measure with its figure, target and whether it is met; then the stall figures of
# stalls.sh. Loopback only; bounded in time; stops
# what it started.
#   bench/security/run.sh
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/peers.sh"
bench_build_targets opsdesk gm_test_server
bench_services
bench_schema 20000  # the operators' list of the slow readers: 11 MB

security_peers
# A database whose wait_timeout passes quickly, for the requests after a quiet time: its own
# schema, the administrator with the same password.
security_private_mysql --wait-timeout=2
idle_schema=$(
  OPSDESK_MYSQL_HOST=127.0.0.1 OPSDESK_MYSQL_PORT=$my_port OPSDESK_MYSQL_USER=bench \
    OPSDESK_MYSQL_PASSWORD=$my_pw
  password=$bench_password
  bench_schema 0 >&2
  bench_sql "$bench_schema_name" -e "UPDATE sys_user SET password = MD5(CONCAT('$password', salt)) WHERE username = 'admin'"
  echo "$bench_schema_name"
)

BENCH_MYSQL_LINK="mysql:$OPSDESK_MYSQL_USER:$OPSDESK_MYSQL_PASSWORD@tcp($OPSDESK_MYSQL_HOST:$OPSDESK_MYSQL_PORT)/$bench_schema_name?charset=utf8mb4" \
BENCH_REDIS="$OPSDESK_REDIS_HOST:$OPSDESK_REDIS_PORT,0" BENCH_PASSWORD="$bench_password" \
BENCH_GM_PORT="$gm_port" BENCH_FERRET_PORT="$ferret_port" BENCH_FERRET_PID="$ferret_pid" \
BENCH_IDLE_MYSQL_LINK="mysql:bench:$my_pw@tcp(127.0.0.1:$my_port)/$idle_schema?charset=utf8mb4" \
BENCH_IDLE_MYSQL_SOCKET="$my_dir/mysql.sock" BENCH_IDLE_SCHEMA="$idle_schema" \
  python3 "$bench_root/bench/security/figures.py" "$bench_binary" "$bench_root"

if [ "${BENCH_SECURITY_STALLS:-1}" = 1 ]; then
  OPSDESK_BUILD_DIR="$bench_build" "$bench_root/bench/security/stalls.sh"
fi
