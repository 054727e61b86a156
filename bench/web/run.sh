#!/usr/bin/env bash
# The HTTP core of the real server as it ships (its default configuration, the debug switch on as at
# start), beside nginx serving the same bytes on the same CPUs (servers on the first half of the
# CPUs, wrk on the other half):
#   - a trivial answer: the 404 page of /nothing, debug switch on, then off;
#   - a static file (resources/css/admin.css);
#   - the 404 page with 1, 2, ... network threads up to the CPUs given;
#   - memory: idle keep-alive connections (bytes each) and whether the memory comes back after them
#     and after a burst of request bodies.
# Starts what it needs (packages, build, local servers, a bench schema); stops what it started.
#   bench/web/run.sh [seconds per run (10)] [idle connections (10000)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
secs=${1:-10}
idle=${2:-10000}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

bench_build_targets opsdesk
bench_services
bench_schema 0

bench_start_opsdesk
body=$(curl -s "$opsdesk_url/nothing")
www="$bench_tmp/www"
mkdir -p "$www/resources/css"
printf '%s' "$body" >"$www/nothing"
cp "$bench_root/public/resources/css/admin.css" "$www/resources/css/admin.css"
bench_start_nginx "$www"
nginx_url="http://127.0.0.1:$nginx_port"
[ "$(curl -s "$nginx_url/nothing")" = "$body" ] || { echo "bench: nginx serves other bytes: $(curl -si "$nginx_url/nothing") / $body" >&2; exit 1; }
cmp -s <(curl -s "$opsdesk_url/resources/css/admin.css") "$www/resources/css/admin.css" ||
  { echo "bench: opsdesk serves other bytes for the static file" >&2; exit 1; }
echo "servers on CPUs $server_cpus, wrk on CPUs $load_cpus; ${secs}s per run; 404 body ${#body} bytes" >&2

run() { # label url -> "rate p99"
  local r; r=$(bench_wrk 64 "$secs" "$2")
  echo "  $1: $(echo "$r" | awk '{printf "%s req/s, p99 %s ms", $1, $2}')" >&2
  echo "$r"
}
read -r n404 n404p < <(run "nginx /nothing" "$nginx_url/nothing")
read -r o404 o404p < <(run "opsdesk /nothing, debug on" "$opsdesk_url/nothing")
read -r nst nstp < <(run "nginx static 5.5 KB" "$nginx_url/resources/css/admin.css")
read -r ost ostp < <(run "opsdesk static 5.5 KB" "$opsdesk_url/resources/css/admin.css")

bench_sign_in
[ "$(curl -s -H "Authorization: Bearer $opsdesk_token" "$opsdesk_url/debug")" = "debug close ~!~ " ] ||
  { echo "bench: the debug switch did not go off" >&2; exit 1; }
read -r o404off o404offp < <(run "opsdesk /nothing, debug off" "$opsdesk_url/nothing")
curl -s -o /dev/null -H "Authorization: Bearer $opsdesk_token" "$opsdesk_url/debug"

# Memory: idle connections, then a burst of bodies (to a path without a route: read, then 404).
read -r per_conn conn_back < <(python3 "$bench_root/bench/web/idle_conns.py" "$opsdesk_port" "$opsdesk_pid" "$idle" /nothing)
read -r body_peak body_back < <(python3 "$bench_root/bench/web/bodies.py" "$opsdesk_port" "$opsdesk_pid" 16 8 /nothing)
bench_stop_opsdesk

# Network threads: 1, 2, 4 ... up to the server CPUs.
scaling=""
t=1
while [ "$t" -le "$server_ncpu" ]; do
  bench_start_opsdesk "io-threads = $t"
  read -r r _ < <(run "opsdesk /nothing, $t network threads" "$opsdesk_url/nothing")
  scaling="$scaling $t:$(bench_ratio "$r" "$n404")"
  bench_stop_opsdesk
  t=$(( t * 2 ))
done

echo "network threads → ratio to nginx:$scaling" >&2
bench_result "web 404 page debug off / nginx" "$(bench_ratio "$o404off" "$n404")" ">= 0.7"
bench_result "web static 5.5 KB / nginx" "$(bench_ratio "$ost" "$nst")" ">= 0.5"
bench_result "web p99 404 page / nginx p99" "$(bench_ratio "$o404p" "$n404p")" "<= 3"
bench_result "web idle connection bytes" "$per_conn" "<= 2048"
bench_result "web seconds until memory back (conns)" "$conn_back" "0..10, -1 = never"
bench_result "web seconds until memory back (bodies)" "$body_back" "0..10, -1 = never"
bench_result "web 404 page debug on / nginx" "$(bench_ratio "$o404" "$n404")" ">= 0.5"
