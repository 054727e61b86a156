#!/usr/bin/env bash
# One slow peer never stalls the server (not run by CI): the p99 of GET /login and of a static
# file while (1) 20 mail sends wait on a game server that accepts GM calls and never answers, and
# (2) the server's MySQL is stopped (SIGSTOP on a private MariaDB started here; the shared test
# servers are never stopped) with 20 requests waiting on it. Loopback only; bounded in time; stops
# what it started.
#   bench/security/stalls.sh
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/peers.sh"
bench_build_targets opsdesk gm_test_server
bench_services
secs=${STALL_SECONDS:-5}

# The p99 (ms) of one path under 8 connections for $secs seconds.
p99_of() { bench_wrk 8 "$secs" "$opsdesk_url$1" | cut -d' ' -f2; }
static_path=/resources/images/favicon.ico

# --- a stalled game server -----------------------------------------------------------------------
bench_schema 0
security_peers
# The mail sends wait 30 s on the stalled game server.
bench_extra_toml=$'[db]\ncore = "core"\nlogin = "login"\nprefix = "game_"\n[gm]\ntimeout-ms = 30000'
bench_start_opsdesk
bench_extra_toml=""
bench_sign_in
auth=(-H "Authorization: Bearer $opsdesk_token")
curl -s "${auth[@]}" "$opsdesk_url/system/game/saveserver" \
  --data "id=1&name=s1&serverId=1001&state=1&gmip=127.0.0.1&gmport=$gm_port" >/dev/null
ids=()
for i in $(seq 20); do
  ids+=("$(curl -s "${auth[@]}" "$opsdesk_url/system/gm/savemaillog" \
    --data "cmdStr=sendmail&serverid=1&userid=$((50000 + i))&param=1001,10&title=t&content=c" |
    python3 -c 'import json,sys; a=json.load(sys.stdin); print(json.dumps({"0": a["data"][0]})) if isinstance(a["data"], list) else sys.exit("savemaillog: " + json.dumps(a, ensure_ascii=False))')")
done
base_login=$(p99_of /login)
base_static=$(p99_of "$static_path")
send_pids=()
for id in "${ids[@]}"; do
  curl -s -m 40 "${auth[@]}" "$opsdesk_url/system/gm/sendmail" --data-urlencode "dataId=$id" \
    >/dev/null &
  send_pids+=($!)
done
sleep 1
gm_login=$(p99_of /login)
gm_static=$(p99_of "$static_path")
# What the other requests get meanwhile: the register (MongoDB) and the operators (MySQL).
other=$(curl -s -m 10 -o /dev/null -w '%{http_code} %{time_total}' "${auth[@]}" \
  "$opsdesk_url/system/user/list")
kill "${send_pids[@]}" 2>/dev/null || true
wait "${send_pids[@]}" 2>/dev/null || true
echo "stalled game server, 20 sends in flight: p99 GET /login ${gm_login} ms (idle ${base_login}), static ${gm_static} ms (idle ${base_static}); /system/user/list meanwhile: ${other}"
bench_stop_opsdesk
bench_drop_schema
bench_cleanup_hooks=()

# --- a stopped MySQL -----------------------------------------------------------------------------
security_private_mysql
bench_cont_mysql() { kill -CONT "$my_pid" 2>/dev/null || true; }
bench_cleanup_hooks+=(bench_cont_mysql)
# The private server stands in for the shared one in the bench helpers.
OPSDESK_MYSQL_HOST=127.0.0.1 OPSDESK_MYSQL_PORT=$my_port OPSDESK_MYSQL_USER=bench \
  OPSDESK_MYSQL_PASSWORD=$my_pw
bench_schema 0
bench_start_opsdesk
bench_sign_in
auth=(-H "Authorization: Bearer $opsdesk_token")
base_login=$(p99_of /login)
base_static=$(p99_of "$static_path")
kill -STOP "$my_pid"
wait_pids=()
for i in $(seq 20); do
  curl -s -m 120 -o "$bench_tmp/answer.$i" -w '%{time_total}\n' "${auth[@]}" \
    "$opsdesk_url/system/user/list" >"$bench_tmp/took.$i" &
  wait_pids+=($!)
done
sleep 1
my_login=$(p99_of /login)
my_static=$(p99_of "$static_path")
wait "${wait_pids[@]}" 2>/dev/null || true
answers=$(for f in "$bench_tmp"/answer.*; do cat "$f"; echo; done | sort | uniq -c | sed 's/^ *//' | tr '\n' ';')
slowest=$(cat "$bench_tmp"/took.* | sort -n | tail -1)
kill -CONT "$my_pid"
echo "stopped MySQL, 20 requests waiting on it: p99 GET /login ${my_login} ms (idle ${base_login}), static ${my_static} ms (idle ${base_static}); their answers: ${answers} the slowest after ${slowest} s"
bench_stop_opsdesk
bench_result stall-login-p99-ms "$(python3 -c "print(max($gm_login, $my_login))")" "< 50 ms"
bench_result stall-static-p99-ms "$(python3 -c "print(max($gm_static, $my_static))")" "< 50 ms"
