#!/usr/bin/env bash
# Lists of the administration as the server ships (debug switch on), beside a plain client that
# sends the same statements and prints the same rows, both at 16 connections:
#   - /system/user/list over 10,000 operators (unpaged, about 5 MB of JSON);
#   - /system/user/page, page 1 of 10 rows (the count and the page's select), and beside it the
#     same page against a plain client that also reads the signed-in operator as the access check
#     does (the request's whole SQL work, like for like);
#   - the same list with names and remarks of 10 to 20 Chinese characters: its server CPU a byte
#     of answer over the ASCII list's, and the list beside the plain client;
#   - the server's memory: back within 50 MB of its baseline within 10 s of the load;
#   - the server's peak memory during one unpaged list of a million operators (about 520 MB of
#     JSON, spooled as it is read: the server's spool bound is raised to 1 GiB for it), over its
#     memory just before.
# The loads run twice. First with the local database on every CPU, as it runs: it is the
# bottleneck of both sides, and every CPU the server and the load generator take is taken from it,
# so these ratios weigh the server's whole CPU cost (also printed, per request, over the plain
# client's). Then with the database on CPUs of its own, as on a host of its own (on a machine of
# four CPUs or more, when the database is the local one): the server, the plain client and the
# load generator each keep to theirs, and the ratios tell whether the server delivers what the
# database can give.
# Each load runs in BENCH_ROUNDS rounds (3), the sides alternating; the best run of each counts,
# and each ratio is printed with the spread of the rounds' own ratios.
# Starts what it needs (packages, build, local servers, a bench schema); stops what it started.
#   bench/list/run.sh [seconds per run (10)] [operators (10000)] [operators of the memory list (1000000)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
secs=${1:-10}
users=${2:-10000}
big=${3:-1000000}

bench_build_targets opsdesk bench_raw_rows
bench_services
bench_schema "$users"
# The memory list (520 MB) is spooled whole, and it is one operator's (the administrator's), whose
# share of the spool budget is a quarter by default.
bench_start_opsdesk "spool-budget = 1073741824" "operator-share = 100"
bench_sign_in
auth="Authorization: Bearer $opsdesk_token"
base_rss=$(bench_rss_kb "$opsdesk_pid")

# One request of each, to check the answers and learn the statements from the statement log (it
# is written in the background, so its count is taken once it has settled). Statements with values
# (the access check's lookup of the signed-in operator) are the request's cost but not the list's:
# the plain client runs only the list's own statements.
sql_lines() { grep -c '\[SQL\]' "$opsdesk_log" || true; }
settled_sql_lines() {
  local n m; n=$(sql_lines)
  while sleep 0.3; m=$(sql_lines); [ "$m" != "$n" ]; do n=$m; done
  echo "$n"
}
statements() { # path [all] -> the statements without values it ran, one per line; with "all"
  # every statement it ran, its integer values written in (the plain client sends text)
  local all=${2:-}
  local before; before=$(settled_sql_lines)
  curl -s -H "$auth" "$opsdesk_url$1" -o "$bench_tmp/answer.json"
  local i; for i in $(seq 50); do
    [ "$(sql_lines)" -gt "$before" ] && break
    sleep 0.1
  done
  settled_sql_lines >/dev/null
  grep '\[SQL\]' "$opsdesk_log" | tail -n +"$(( before + 1 ))" | sed -E 's/^.*\[SQL\] //; s/ \([0-9.]+ ms\)$//' |
    if [ -n "$all" ]; then
      python3 -c '
import re, sys
for line in sys.stdin:
    sql, values = re.fullmatch(r"(.*) \[(.*)\]", line.rstrip("\n")).groups()
    for v in [v for v in values.split(", ") if v]:
        if not re.fullmatch(r"-?[0-9]+", v):
            sys.exit("bench: a value that is not an integer: " + v)
        sql = sql.replace("?", v, 1)
    print(sql)'
    else
      grep ' \[\]$' | sed -E 's/ \[\]$//'
    fi
}
mapfile -t list_sql < <(statements /system/user/list)
rows=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["data"]))' "$bench_tmp/answer.json")
[ "$rows" -gt "$users" ] || { echo "bench: the list holds $rows rows" >&2; exit 1; }
list_bytes=$(stat -c %s "$bench_tmp/answer.json")
mapfile -t page_sql < <(statements "/system/user/page?page=1&rows=10")
[ "${#page_sql[@]}" = 2 ] || { echo "bench: the page ran ${#page_sql[@]} statements: ${page_sql[*]}" >&2; exit 1; }
mapfile -t request_sql < <(statements "/system/user/page?page=1&rows=10" all)
[ "${#request_sql[@]}" = 3 ] || { echo "bench: the page's request ran ${#request_sql[@]} statements: ${request_sql[*]}" >&2; exit 1; }
echo "list: $rows rows, $list_bytes bytes; statements: ${list_sql[*]} | ${page_sql[*]}" >&2

raw() { # label statements... -> "rate p99 client-CPU-ms-per-request"
  local label=$1; shift
  local r; r=$(taskset -c "$server_cpus" "$bench_build/bench/list/bench_raw_rows" 16 "$secs" "$bench_schema_name" "$@")
  echo "  $label: $(echo "$r" | awk '{printf "%s req/s, p99 %s ms, CPU %s ms a request", $1, $2, $3}')" >&2
  echo "$r"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ours() { # label url -> "rate p99 server-CPU-ms-per-request"
  local t0 t1 r n
  t0=$(cpu_ticks "$opsdesk_pid")
  r=$(bench_wrk 16 "$secs" "$2" -H "$auth")
  t1=$(cpu_ticks "$opsdesk_pid")
  n=$(awk '/requests in/ {print $1}' "$bench_tmp/wrk.last")
  r="$r $(python3 -c 'import sys; t0, t1, n, hz = map(int, sys.argv[1:]); print(f"{(t1 - t0) * 1000 / hz / max(n, 1):.4f}")' "$t0" "$t1" "$n" "$(getconf CLK_TCK)")"
  echo "  $1: $(echo "$r" | awk '{printf "%s req/s, p99 %s ms, CPU %s ms a request", $1, $2, $3}')" >&2
  echo "$r"
}
# As bench/web: BENCH_ROUNDS rounds (3), the two sides alternating, the best run of each counts (the
# machine may be shared); p99 is the best run's.
rounds=${BENCH_ROUNDS:-3}
best() { # "rate p99 cpu" lines -> the line of the highest rate
  sort -k1,1 -g -r | head -1
}
rounds_of() { # tag raw-label ours-label url statements... [-- second raw-label statements...]
  # -> "raw-rate raw-p99 raw-cpu ours-rate ours-p99 ours-cpu [second-raw-rate -p99 -cpu]"; each
  # round's lines kept in $bench_tmp/<tag>.raw, .ours and .second for the spreads
  local tag=$1 rlabel=$2 olabel=$3 url=$4; shift 4
  local first=() second=() slabel="" seen=""
  while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then seen=1; slabel=$2; shift 2; continue; fi
    if [ -n "$seen" ]; then second+=("$1"); else first+=("$1"); fi
    shift
  done
  local r="" o="" s="" i
  for i in $(seq "$rounds"); do
    r+="$(raw "$rlabel" "${first[@]}")"$'\n'
    [ -z "$seen" ] || s+="$(raw "$slabel" "${second[@]}")"$'\n'
    o+="$(ours "$olabel" "$url")"$'\n'
  done
  printf '%s' "$r" >"$bench_tmp/$tag.raw"
  printf '%s' "$o" >"$bench_tmp/$tag.ours"
  printf '%s' "$s" >"$bench_tmp/$tag.second"
  echo "$(printf '%s' "$r" | best) $(printf '%s' "$o" | best) $([ -z "$seen" ] || printf '%s' "$s" | best)"
}
# The spread of a ratio over the rounds: field <f> (1 rate, 2 p99, 3 CPU) of one side's rounds over
# that of another's, round by round (tag.side: list.ours, page.raw, ...).
spread_of() { # tag.side field tag.side field
  [ -s "$bench_tmp/$1" ] && [ -s "$bench_tmp/$3" ] || { echo -; return; }
  paste -d' ' <(cut -d' ' -f"$2" "$bench_tmp/$1") <(cut -d' ' -f"$4" "$bench_tmp/$3") | bench_spread
}
list_rounds() { # tag
  rounds_of "$1" "raw client, the list's statement" "opsdesk /system/user/list" \
    "$opsdesk_url/system/user/list" "${list_sql[@]}"
}
page_rounds() { # tag
  rounds_of "$1" "raw client, the page's two statements" "opsdesk /system/user/page" \
    "$opsdesk_url/system/user/page?page=1&rows=10" "${page_sql[@]}" \
    -- "raw client, the request's three statements" "${request_sql[@]}"
}

echo "the database on every CPU; server and plain client on $server_cpus, load on $load_cpus" >&2
read -r rlist rlistp rlistc olist olistp olistc < <(list_rounds list)
peak=$(bench_rss_kb "$opsdesk_pid")
back=-1
for i in $(seq 0 20); do
  if [ $(( $(bench_rss_kb "$opsdesk_pid") - base_rss )) -le $(( 50 * 1024 )) ]; then
    back=$(python3 -c "print($i * 0.5)"); break
  fi
  [ "$i" -lt 20 ] && sleep 0.5
done
echo "  memory: rss $base_rss kB at start, $peak kB after the list load, $(bench_rss_kb "$opsdesk_pid") kB after waiting" >&2
read -r rpage rpagep _ opage opagep opagec rreq rreqp rreqc < <(page_rounds page)
echo "best of $rounds rounds: list raw $rlist req/s (p99 $rlistp ms), ours $olist (p99 $olistp ms); page raw $rpage (p99 $rpagep ms), ours $opage (p99 $opagep ms), raw with the operator's read $rreq (p99 $rreqp ms)" >&2

# The same loads with the database on CPUs of its own: on eight CPUs the server and the plain
# client on three, the load generator on two, the database on three. Its threads (and the ones it
# starts later, which inherit it) are pinned for these loads and let go afterwards.
db_pid_file="$(dirname "$(readlink -f "$OPSDESK_SERVICES_ENV")")/run/mysql.pid"
own=(- - - -)
if [ "$(nproc)" -ge 4 ] && [ -f "$db_pid_file" ] && kill -0 "$(cat "$db_pid_file")" 2>/dev/null; then
  db_pid=$(cat "$db_pid_file")
  n=$(nproc)
  db_n=$(( (3 * n + 7) / 8 )); load_n=$(( n / 4 )); server_n=$(( n - db_n - load_n ))
  shared_server_cpus=$server_cpus shared_load_cpus=$load_cpus shared_load_ncpu=$load_ncpu
  server_cpus="0-$(( server_n - 1 ))"
  load_cpus="$server_n-$(( server_n + load_n - 1 ))"; load_ncpu=$load_n
  db_cpus="$(( server_n + load_n ))-$(( n - 1 ))"
  db_mask=$(taskset -p "$db_pid" | awk '{print $NF}')
  release_db() { taskset -a -p "$db_mask" "$db_pid" >/dev/null 2>&1 || true; }
  bench_cleanup_hooks+=(release_db)
  if taskset -a -p -c "$db_cpus" "$db_pid" >/dev/null 2>&1; then
    taskset -a -p -c "$server_cpus" "$opsdesk_pid" >/dev/null
    # The server's log reader goes with the load, off the database's CPUs.
    sink_pid=$(pgrep -f "bench_log_sink $opsdesk_log" | head -1 || true)
    [ -z "$sink_pid" ] || taskset -a -p -c "$load_cpus" "$sink_pid" >/dev/null
    echo "the database on $db_cpus; server and plain client on $server_cpus, load on $load_cpus" >&2
    read -r orl orlp _ ool oolp _ < <(list_rounds ownlist)
    read -r orp _ _ oop _ _ orq _ _ < <(page_rounds ownpage)
    own=("$(bench_ratio "$oolp" "$orlp")" "$(bench_ratio "$ool" "$orl")"
         "$(bench_ratio "$oop" "$orp")" "$(bench_ratio "$oop" "$orq")")
    release_db
    taskset -a -p -c "$shared_server_cpus" "$opsdesk_pid" >/dev/null
    [ -z "$sink_pid" ] || taskset -a -p -c "$shared_load_cpus" "$sink_pid" >/dev/null
  else
    echo "bench: the database's threads cannot be pinned: no loads with the database on CPUs of its own" >&2
  fi
  server_cpus=$shared_server_cpus load_cpus=$shared_load_cpus load_ncpu=$shared_load_ncpu
else
  echo "bench: the database is not the local one, or fewer than four CPUs: no loads with the database on CPUs of its own" >&2
fi

# The same list with the studio's own texts: names and remarks of 10 to 20 Chinese characters
# (the remarks keep their escaped tail), the database sharing the CPUs as in the first loads: the
# server's CPU a byte of answer against the ASCII list's, and the list against the plain client.
cjk="运营中心游戏服务器管理员用户名称部门角色菜单设置日志礼包邮件道具充值活动公告"
bench_sql "$bench_schema_name" -e "UPDATE sys_user SET real_name = SUBSTRING('$cjk', 1 + id % 13, 10 + id % 11), remark = CONCAT(SUBSTRING('$cjk', 1 + id % 7, 10 + id % 11), ' <bench> & more')"
curl -s -H "$auth" "$opsdesk_url/system/user/list" -o "$bench_tmp/answer.json"
read -r cjk_rows cjk_bytes < <(python3 -c '
import json, os, sys
rows = json.load(open(sys.argv[1], encoding="utf-8"))["data"]
assert "运营" in json.dumps(rows, ensure_ascii=False)
print(len(rows), os.path.getsize(sys.argv[1]))' "$bench_tmp/answer.json")
[ "$cjk_rows" = "$rows" ] || { echo "bench: the Chinese list holds $cjk_rows rows" >&2; exit 1; }
echo "the list with Chinese texts: $cjk_bytes bytes (ASCII: $list_bytes); the database on every CPU" >&2
read -r crl _ _ col _ colc < <(list_rounds cjklist)
cjk_per_byte=$(python3 -c 'import sys; c, cb, a, ab = map(float, sys.argv[1:]); print(f"{(c / cb) / (a / ab):.2f}")' "$colc" "$cjk_bytes" "$olistc" "$list_bytes")

# The unpaged list at a size no answer may hold: the peak resident memory during one request over
# the memory just before it (the peak is reset first: the loads above left theirs).
have=$(bench_sql "$bench_schema_name" -N -e "SELECT COUNT(*) FROM sys_user")
[ "$have" -ge "$big" ] || bench_add_operators "$(( users + 1 ))" "$(( users + big - have ))"
before_kb=$(bench_rss_kb "$opsdesk_pid")
echo 5 > "/proc/$opsdesk_pid/clear_refs"
# The answer is counted as it arrives (records, bytes, its end), never held.
read -r big_rows big_bytes big_end < <(curl -sS -H "$auth" "$opsdesk_url/system/user/list" | python3 -c '
import sys
rows = size = 0
tail = b""
while True:
    block = sys.stdin.buffer.read(1 << 20)
    if not block:
        break
    size += len(block)
    data = tail + block
    rows += data.count(b"{\"id\":")
    tail = data[-5:]  # shorter than the pattern: nothing counted twice
print(rows, size, "whole" if tail.endswith(b"]}") else "cut")')
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$opsdesk_pid/status")
[ "$big_rows" -ge "$big" ] && [ "$big_end" = whole ] ||
  { echo "bench: the long list holds $big_rows rows ($big_end)" >&2; exit 1; }
echo "  unpaged list of $big_rows rows, $big_bytes bytes: rss $before_kb kB before, peak $peak_kb kB" >&2

bench_result "list p99 / raw p99" "$(bench_ratio "$olistp" "$rlistp")" "<= 1.5" "$(spread_of list.ours 2 list.raw 2)"
bench_result "list seconds until memory back" "$back" "0..10, -1 = never"
bench_result "page 10 rows / raw libmariadb" "$(bench_ratio "$opage" "$rpage")" ">= 0.85" "$(spread_of page.ours 1 page.raw 1)"
bench_result "page / raw with the operator's read" "$(bench_ratio "$opage" "$rreq")" ">= 0.95" "$(spread_of page.ours 1 page.second 1)"
bench_result "list $rows rows / raw client" "$(bench_ratio "$olist" "$rlist")" ">= 0.8" "$(spread_of list.ours 1 list.raw 1)"
bench_result "CJK list $rows rows / raw client" "$(bench_ratio "$col" "$crl")" ">= 0.75" "$(spread_of cjklist.ours 1 cjklist.raw 1)"
bench_result "CJK list server CPU a byte / ASCII list's" "$cjk_per_byte" "<= 1.1" "$(spread_of cjklist.ours 3 list.ours 3)"
bench_result "server CPU a list request / raw client's" "$(bench_ratio "$olistc" "$rlistc")" "none (the server's whole cost)" "$(spread_of list.ours 3 list.raw 3)"
bench_result "server CPU a page request / raw client's with the operator's read" "$(bench_ratio "$opagec" "$rreqc")" "none (the server's whole cost)" "$(spread_of page.ours 3 page.second 3)"
bench_result "database on its own CPUs: list p99 / raw p99" "${own[0]}" "<= 1.5" "$(spread_of ownlist.ours 2 ownlist.raw 2)"
bench_result "database on its own CPUs: list $rows rows / raw client" "${own[1]}" ">= 0.8" "$(spread_of ownlist.ours 1 ownlist.raw 1)"
bench_result "database on its own CPUs: page 10 rows / raw libmariadb" "${own[2]}" ">= 0.85" "$(spread_of ownpage.ours 1 ownpage.raw 1)"
bench_result "database on its own CPUs: page / raw with the operator's read" "${own[3]}" ">= 0.95" "$(spread_of ownpage.ours 1 ownpage.second 1)"
bench_result "unpaged list RSS over baseline MB" "$(( (peak_kb - before_kb) / 1024 ))" "<= 64"
