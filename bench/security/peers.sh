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
