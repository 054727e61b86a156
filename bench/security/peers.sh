# Sourced by bench/security after bench/lib.sh: a game server that accepts GM calls and never
# answers sendmail (gm_port), and the game's records in a private FerretDB (ferret_port,
# ferret_pid, OPSDESK_MONGO_URI; its data goes with the run's directory). A FerretDB that a run
# stopped (SIGSTOP) is continued before it is ended.
security_peers() {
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
  bench_cleanup_hooks+=(security_continue_ferret)
  local i
  for i in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$ferret_port") 2>/dev/null && break; sleep 0.1; done
  OPSDESK_MONGO_URI="mongodb://127.0.0.1:$ferret_port/"
}
security_continue_ferret() { kill -CONT "$ferret_pid" 2>/dev/null || true; }

# A MariaDB of the run's own (its data goes with the run's directory), started with the given
# server options, and a user "bench" on it: my_port, my_pid, my_pw, my_dir (its socket is
# $my_dir/mysql.sock, root without a password). The shared test servers are never touched.
security_private_mysql() { # [mariadbd options...]
  my_dir="$bench_tmp/mariadb"
  my_port=$(bench_port)
  mkdir -p "$my_dir/data"
  mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$my_dir/data" \
    --auth-root-authentication-method=normal >"$my_dir/install.log" 2>&1
  mariadbd --no-defaults --user="$(id -un)" --datadir="$my_dir/data" --bind-address=127.0.0.1 \
    --port="$my_port" --socket="$my_dir/mysql.sock" --pid-file="$my_dir/mysql.pid" \
    --skip-log-bin "$@" >"$my_dir/server.log" 2>&1 &
  my_pid=$!
  bench_pids+=("$my_pid")
  local i
  for i in $(seq 100); do
    mariadb-admin --socket="$my_dir/mysql.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.2
  done
  my_pw=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  mariadb --socket="$my_dir/mysql.sock" -uroot <<SQL
CREATE USER 'bench'@'127.0.0.1' IDENTIFIED BY '$my_pw';
GRANT ALL ON *.* TO 'bench'@'127.0.0.1';
SQL
}
