#!/usr/bin/env bash
# The HTTP core of the real server as it ships (its default configuration, the debug switch on as at
# start), beside nginx serving the same bytes on the same CPUs (servers on the first half of the
# CPUs, wrk on the other half):
#   - a trivial answer: the 404 page of /nothing, debug switch on, then off;
#   - a static file (resources/css/admin.css, its size named), beside an nginx that keeps open
#     files as we do (open_file_cache, checked again each second; ours checks on every request),
#     and, for information, beside the plain nginx, which opens the file for every request;
#   - the sign-in page /login (rendered from its template, through the middleware), debug switch
#     off, beside the same bytes as a static file of ours;
#   - the 404 page with 1, 2, ... network threads up to the CPUs given;
#   - memory: idle keep-alive connections (bytes each) and whether the memory comes back after them
#     and after a burst of request bodies.
# Each load is run in BENCH_ROUNDS rounds (3), the servers alternating after a short warm-up of
# each; the best run of each counts, and each ratio is printed with the spread of the rounds' own
# ratios.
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

# Our static root holds the static file measured and, once the server answers, the bytes of /login.
oroot="$bench_tmp/root"
mkdir -p "$oroot/resources/css"
cp "$bench_root/public/resources/css/admin.css" "$oroot/resources/css/admin.css"
bench_server_root=$oroot
bench_start_opsdesk
curl -s -o "$oroot/login-twin.html" "$opsdesk_url/login"
login_bytes=$(stat -c %s "$oroot/login-twin.html")
cmp -s <(curl -s "$opsdesk_url/login-twin.html") "$oroot/login-twin.html" ||
  { echo "bench: the static twin of /login is not served as a file" >&2; exit 1; }
body=$(curl -s "$opsdesk_url/nothing")
www="$bench_tmp/www"
mkdir -p "$www/resources/css"
printf '%s' "$body" >"$www/nothing"
cp "$bench_root/public/resources/css/admin.css" "$www/resources/css/admin.css"
static=resources/css/admin.css
static_bytes=$(stat -c %s "$www/$static")
bench_start_nginx "$www"
nginx_url="http://127.0.0.1:$nginx_port"
bench_start_nginx "$www" "$server_ncpu" "open_file_cache max=1000 inactive=60s; open_file_cache_valid 1s; open_file_cache_min_uses 1;"
cached_url="http://127.0.0.1:$nginx_port"
[ "$(curl -s "$nginx_url/nothing")" = "$body" ] || { echo "bench: nginx serves other bytes: $(curl -si "$nginx_url/nothing") / $body" >&2; exit 1; }
for url in "$opsdesk_url" "$nginx_url" "$cached_url"; do
  cmp -s <(curl -s "$url/$static") "$www/$static" ||
    { echo "bench: $url serves other bytes for the static file" >&2; exit 1; }
done
echo "servers on CPUs $server_cpus, wrk on CPUs $load_cpus; ${secs}s per run; 404 body ${#body} bytes, static file $static_bytes bytes" >&2

# The machine may be shared (other guests on the same host): each measure is taken in several
# rounds, the servers alternating, and the best run of each side counts.
rounds=${BENCH_ROUNDS:-3}
declare -A best_rate best_p99 round_rates round_p99s
run() { # key label url
  local r rate p99
  r=$(bench_wrk 64 "$secs" "$3")
  read -r rate p99 <<<"$r"
  echo "  $2: $rate req/s, p99 $p99 ms" >&2
  round_rates[$1]+="$rate "
  round_p99s[$1]+="$p99 "
  if [ -z "${best_rate[$1]:-}" ] || [ "$rate" -gt "${best_rate[$1]}" ]; then best_rate[$1]=$rate; fi
  if [ -z "${best_p99[$1]:-}" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$p99" "${best_p99[$1]}"; then
    best_p99[$1]=$p99
  fi
}
# The spread of the rounds' ratios of two measures (rates or p99s), run in the same rounds.
spread() { # ours-key theirs-key [p99]
  local a=${round_rates[$1]} b=${round_rates[$2]}
  if [ -n "${3:-}" ]; then a=${round_p99s[$1]} b=${round_p99s[$2]}; fi
  paste <(tr ' ' '\n' <<<"$a") <(tr ' ' '\n' <<<"$b") | bench_spread
}
# A short load of each server first (connections, caches, the processor's clock), not counted.
warm() { local url; for url in "$@"; do bench_wrk 64 1 "$url" >/dev/null; done; }
warm "$nginx_url/nothing" "$cached_url/$static" "$opsdesk_url/nothing" "$opsdesk_url/$static" \
  "$opsdesk_url/login" "$opsdesk_url/login-twin.html"

# The debug switch is on here, as at start (the request log on): the static file is measured so.
for round in $(seq "$rounds"); do
  run n404 "nginx /nothing" "$nginx_url/nothing"
  run o404 "opsdesk /nothing, debug on" "$opsdesk_url/nothing"
  run cst "nginx with open_file_cache, static $static_bytes B" "$cached_url/$static"
  run ost "opsdesk static $static_bytes B" "$opsdesk_url/$static"
  run nst "plain nginx static $static_bytes B" "$nginx_url/$static"
done

bench_sign_in
[ "$(curl -s -H "Authorization: Bearer $opsdesk_token" "$opsdesk_url/debug")" = "debug close ~!~ " ] ||
  { echo "bench: the debug switch did not go off" >&2; exit 1; }
for round in $(seq "$rounds"); do
  run n404off "nginx /nothing" "$nginx_url/nothing"
  run o404off "opsdesk /nothing, debug off" "$opsdesk_url/nothing"
  run ologin "opsdesk /login page, debug off" "$opsdesk_url/login"
  run olfile "opsdesk static twin of /login, $login_bytes B" "$opsdesk_url/login-twin.html"
done
curl -s -o /dev/null -H "Authorization: Bearer $opsdesk_token" "$opsdesk_url/debug"
n404=${best_rate[n404]} n404p=${best_p99[n404]}
o404=${best_rate[o404]} o404p=${best_p99[o404]}
nst=${best_rate[nst]} cst=${best_rate[cst]} ost=${best_rate[ost]}
o404off=${best_rate[o404off]} n404off=${best_rate[n404off]}
ologin=${best_rate[ologin]} olfile=${best_rate[olfile]}
# Each ratio compares runs of the same rounds.
echo "best of $rounds rounds: nginx /nothing $n404 req/s (p99 $n404p ms), opsdesk debug on $o404 (p99 $o404p ms); nginx $n404off, opsdesk debug off $o404off; static nginx with open_file_cache $cst, plain nginx $nst, opsdesk $ost; opsdesk /login $ologin, its static twin $olfile" >&2

# Memory: idle connections, then a burst of bodies (to a path without a route: read, then 404).
read -r per_conn conn_back < <(python3 "$bench_root/bench/web/idle_conns.py" "$opsdesk_port" "$opsdesk_pid" "$idle" /nothing)
read -r body_peak body_back < <(python3 "$bench_root/bench/web/bodies.py" "$opsdesk_port" "$opsdesk_pid" 16 8 /nothing)
bench_stop_opsdesk

# Network threads: 1, 2, 4 ... up to the server CPUs.
scaling=""
t=1
while [ "$t" -le "$server_ncpu" ]; do
  bench_start_opsdesk "io-threads = $t"
  for round in $(seq "$rounds"); do run "threads$t" "opsdesk /nothing, $t network threads" "$opsdesk_url/nothing"; done
  scaling="$scaling $t:$(bench_ratio "${best_rate[threads$t]}" "$n404")"
  bench_stop_opsdesk
  t=$(( t * 2 ))
done

echo "network threads → ratio to nginx:$scaling" >&2
bench_result "web 404 page debug off / nginx" "$(bench_ratio "$o404off" "$n404off")" ">= 0.7" "$(spread o404off n404off)"
bench_result "web static $static_bytes B / nginx open_file_cache" "$(bench_ratio "$ost" "$cst")" ">= 0.9" "$(spread ost cst)"
bench_result "web /login page / static same size" "$(bench_ratio "$ologin" "$olfile")" ">= 0.9" "$(spread ologin olfile)"
bench_result "web static $static_bytes B / plain nginx" "$(bench_ratio "$ost" "$nst")" "none (information)" "$(spread ost nst)"
bench_result "web p99 404 page / nginx p99" "$(bench_ratio "$o404p" "$n404p")" "<= 3" "$(spread o404 n404 p99)"
bench_result "web idle connection bytes" "$per_conn" "<= 2048"
bench_result "web seconds until memory back (conns)" "$conn_back" "0..10, -1 = never"
bench_result "web seconds until memory back (bodies)" "$body_back" "0..10, -1 = never"
bench_result "web 404 page debug on / nginx" "$(bench_ratio "$o404" "$n404")" ">= 0.5" "$(spread o404 n404)"
