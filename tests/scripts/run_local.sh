#!/usr/bin/env bash
# scripts/run --demo on the checkout and build directory that the test build left: it must build
# nothing again and serve a local set-up where the register, the gift-code road, the statistics'
# date ranges and the demo data work, end its output with a summary, keep its secret files
# owner-only, and the demo must load nothing into a store that holds data; a second run while it
# serves stops at once and leaves it serving, its log and configuration intact; a later run of the
# same set-up says where the password went. The set-up is one of its own (schema and databases
# named for this run), dropped at the end.
#   tests/scripts/run_local.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
cd "$root"
name=runtest_$$
failing=${name}_failing  # a set-up of its own whose server never starts
other=${name}_other  # a set-up of its own that never gets past its first checks
work=$(mktemp -d)
log="$work/run.log"

fail() { echo "FAIL: $*" >&2; echo "--- scripts/run output:" >&2; cat "$log" >&2; exit 1; }
expect() {  # expect WHAT GOT WANT
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}
# A loopback port nothing listens on, below the range the system hands out to outgoing
# connections (32768 on): a port of that range can be held by a connection of a test running
# beside this one when the server comes to listen on it.
free_port() {
  local p
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  echo "no free port" >&2
  exit 1
}
port=$(free_port)
gm_port=$(free_port)
base="http://127.0.0.1:$port"
[ -f "$root/var/services.env" ] || scripts/services start >/dev/null
# shellcheck disable=SC1091
. "$root/var/services.env"
redis="$OPSDESK_REDIS_HOST:$OPSDESK_REDIS_PORT,0"
# The live figures of the local game server are Redis keys that every local set-up shares: the
# ones this run's demo makes are removed with it.
made_keys=()
for key in 1001:CHAT_INFO_CACHE:1 1001:CHAT_INFO_CACHE:2 ONLINE_NUM:1001; do
  [ "$(redis-cli -h "$OPSDESK_REDIS_HOST" -p "$OPSDESK_REDIS_PORT" EXISTS "$key")" = 1 ] ||
    made_keys+=("$key")
done

start_run() {  # start_run PORT GM_PORT: scripts/run --demo of this set-up, its output in $log
  OPSDESK_BUILD_DIR="$build" OPSDESK_LOCAL_NAME="$name" OPSDESK_ADDRESS="127.0.0.1:$1" \
    OPSDESK_GM_PORT="$2" setsid scripts/run --demo >"$log" 2>&1 &
  run_pid=$!
}
stop_run() {
  kill -- -"$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
}
start_run "$port" "$gm_port"
cleanup() {
  stop_run
  [ ${#made_keys[@]} = 0 ] ||
    redis-cli -h "$OPSDESK_REDIS_HOST" -p "$OPSDESK_REDIS_PORT" DEL "${made_keys[@]}" >/dev/null || true
  MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD" mariadb -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" \
    -u "$OPSDESK_MYSQL_USER" \
    -e "DROP DATABASE IF EXISTS \`$name\`; DROP DATABASE IF EXISTS \`$failing\`" || true
  OPSDESK_MONGO_URI="$OPSDESK_MONGO_URI" "$build/tests/tools/local_setup" drop \
    "${name}_core" "${name}_login" "${name}_game_1001" "${failing}_core" "${failing}_login" \
    "${failing}_game_1001" || true
  rm -rf "$work" "$root/var/local-$name" "$root/var/local-$failing" "$root/var/local-$other"
}
trap cleanup EXIT

# Served: the sign-in page answers and the summary is out (the run ends on its own when a step
# before the server fails).
served() {  # served BASE
  for _ in $(seq 600); do
    curl -sf -o /dev/null "$1/" && grep -q '^run: configuration ' "$log" && return
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before serving"
    sleep 0.5
  done
  fail "nothing serves on $1"
}
served "$base"
# The set-up ends with its summary: where it serves, the new password, where the logs are; the
# jobs' prints of the demo and the server's output are in those logs, not here.
summary() {  # the run's output from the summary's first line on
  sed -n '/^run: opsdesk serves on /,$p' "$log"
}
expect_summary() {  # expect_summary PORT PASSWORD-LINE-PATTERN
  local got
  got=$(summary)
  [ "$(printf '%s\n' "$got" | wc -l)" = 4 ] || fail "the summary is not the run's last 4 lines"
  printf '%s\n' "$got" | sed -n 1p | grep -qx "run: opsdesk serves on http://127.0.0.1:$1/ (Ctrl-C stops it)" ||
    fail "the summary's address"
  printf '%s\n' "$got" | sed -n 2p | grep -Eq "$2" || fail "the summary's password line"
  printf '%s\n' "$got" | sed -n 3p | grep -Eq "^run: logs in var/local-$name/: server\.log .*, demo\.log " ||
    fail "the summary's logs"
}
expect_summary "$port" '^run: operator admin, password [A-Za-z0-9]{16} \(shown once'
[ "$(wc -l <"$log")" -lt 300 ] || fail "the run printed $(wc -l <"$log") lines"
grep -q '^local_setup: demo data of server 1001 loaded: ' "$log" || fail "no line of the demo load"
grep -q 'StatisticalRecharge end' "$root/var/local-$name/demo.log" || fail "the jobs' prints"
! grep -q 'StatisticalRecharge end' "$log" || fail "the jobs' prints in the run's output"
# The secret files the scripts wrote are their owner's alone.
for f in var/mysql.password var/services.env "var/local-$name/config.toml"; do
  expect "mode of $f" "$(stat -c %a "$root/$f")" 600
done
# The password script says how it is used.
scripts/admin-password --help | grep -q '^usage: scripts/admin-password \[user\]' ||
  fail "admin-password --help shows no usage"

# Nothing built again: the build step found no work, and no compile or link ran.
grep -qx 'ninja: no work to do.' "$log" || fail "the build step did work"
! grep -Eq 'Building (CXX|C) object|Linking ' "$log" || fail "something was rebuilt"

signin() {
  curl -sf "$base/login/submit" --data-urlencode username=admin --data-urlencode "passwd=$1" |
    jq -r '(.data | objects | .token) // empty'
}
password=$(sed -n 's/^run: operator admin, password \([A-Za-z0-9]*\) (shown once.*/\1/p' "$log")
[ -n "$password" ] || fail "no admin password shown"
token=$(signin "$password")
[ -n "$token" ] || fail "admin cannot sign in with the password shown"
# A missed password: scripts/admin-password sets a new one that signs in, and the old one no more.
renewed=$(OPSDESK_SCHEMA="$name" scripts/admin-password |
  sed -n 's/^operator admin, password \([A-Za-z0-9]*\) (shown once.*/\1/p')
[ -n "$renewed" ] && [ "$renewed" != "$password" ] || fail "admin-password showed no new password"
[ -z "$(signin "$password")" ] || fail "the old password still signs in"
token=$(signin "$renewed")
[ -n "$token" ] || fail "admin cannot sign in with the new password"
api() {  # api PATH [curl form args...]: the answer's JSON
  local path=$1
  shift
  curl -sf -H "Authorization: Bearer $token" "$base$path" "$@"
}

# The register: the local game server as record 1, under the views' default game server id.
expect "register" "$(api /system/game/getserverlist | jq -c '[.data[] | {id, serverid, gmport}]')" \
  "[{\"id\":1,\"serverid\":\"1001\",\"gmport\":\"$gm_port\"}]"
expect "default server" "$(sed -n 's/^mongo-port = "\(.*\)"$/\1/p' "$root/var/local-$name/config.toml")" 1001

# The gift-code road: a batch, its definition filed by the local game server, codes, download.
cdk() { api "/system/gm/$1" "${@:2}" | jq -c '[.code, .msg]'; }
expect "batch" "$(cdk creatcdk -d ctype=1 -d reward=1001#10 --data-urlencode title=兑换 \
  --data-urlencode contetnt=请查收 -d channelname=LOC)" '[0,"执行完成"]'
batch=$(api /system/gm/getcdkidlist | jq -r '.data[] | select(.channelName == "LOC") | .id')
[ -n "$batch" ] || fail "the batch definition was not filed"
expect "batch log" "$(api /system/gm/getcreatcdklist -d page=1 -d rows=10 |
  jq -c '[.data.rows[].infoid]')" "[$batch]"
expect "codes" "$(cdk creatcdkcode -d "cdkid=$batch" -d cdknum=3)" '[0,"执行完成"]'
tick=$(api /system/gm/getcreatcdkcodelist -d page=1 -d rows=10 | jq -r '.data.rows[0].tick')
codes=$(curl -sf "$base/gm/downloadcdk/$tick?token=$(jq -rn --arg t "$token" '$t|@uri')" | tail -c +4)
expect "download" "$(printf '%s\n' "$codes" | grep -c "^$batch-$tick-")" 3

# The date ranges: the days of a range since the start day, not today's row alone.
range=(-d 'searchData[0]=2024-01-01' -d 'searchData[1]=2024-01-07')
for view in liucun payliucun; do
  expect "$view rows" "$(api "/system/game/$view" "${range[@]}" | jq '.data.rows | length')" 7
done
# The demo week: every view over it answers rows of the generated players, logins, payments and
# items, in the form the game writes them.
days=()
for i in 7 6 5 4 3 2 1; do days+=("$(date -d "$i days ago" +%F)"); done
week=(-d "searchData[0]=${days[0]}" -d "searchData[1]=${days[6]}")
# The players who register on a day of the week (Sunday first), and so on each day of this one.
on_weekday=(31 20 19 20 21 24 33)
new=()
for day in "${days[@]}"; do new+=("${on_weekday[$(date -d "$day" +%w)]}"); done
hours='[range(24) as $h | .["hour\($h)"]]'
views() {  # one line per view: what the week's figures must show
  api /system/game/liucun "${week[@]}" | jq -c '[.data.rows[] | [.creatday, .new, .day1 > 0]] | sort'
  api /system/game/payliucun "${week[@]}" | jq -c '[.data.rows[] | [.creatday, .new]] | sort'
  api /system/game/getltvlist "${week[@]}" | jq -c '[.data.rows[] | .day0 > 0] | unique'
  api /system/game/hour "${week[@]}" | jq -c '[(.data.rows | length), (.data.rows[] | .count > 0)] | unique'
  api /system/game/hourlogin "${week[@]}" | jq -c '[.data.rows[] | .count > 0] | unique'
  # A game's day: each day busier in the evening than at night, and no two days alike.
  api /system/game/hour "${week[@]}" | jq -c "([.data.rows[] | $hours | (.[19:23] | add) > (.[2:6] | add)] | unique),
    ([.data.rows[] | $hours] | unique | length)"
  api /system/game/maindate | jq -c '[([.data.rows[].regCount] | add), (.data.rows[] | .loginCount > 0)] | unique'
  # The recharge statistics: each day of the week, its first too. The demo stores no row of
  # today, but the half-hourly recharge run may store one while the test runs: it is left out.
  api /system/game/getrechargestatisticslist | jq -c --arg today "$(date +%F)" \
    '[.data.rows[] | select(.creatday != $today)] |
     [.[].creatday], ([.[] | .rechargenum > 0] | unique), [.[].regnum]'
  api /system/game/rechargeflow -d page=1 -d rows=10 | jq -c '[.data.total > 0, (.data.rows | length)]'
  api /system/game/lv -d serverid=1001 | jq -c '[.data.rows[].count] | add'
  api /system/game/vip -d serverid=1001 | jq -c '[.data.rows[].count] | add'
  api /system/game/playerinfo -d sdkuid=100004 | jq -c '[.data.rows[] | .id]'
  api /system/gm/getrechargeinfolist -d serverid=1001 -d userid=100004 |
    jq -c '[.data.rows[] | [.saveAmt > 0, .isFirst, (.createTime | .[0:10])]]'
  api /system/game/getchatinfolist | jq -c '.data.rows | length > 0'
  api /system/game/getchatinfolist -d ctype=2 | jq -c '.data.rows | length > 0'
  api /system/game/getonlinenumlist | jq -c '[.data.rows[] | [.serverName, .onlineNum != "0"]]'
  api /system/gm/herocommentlist -d page=1 -d rows=10 | jq -c '.data.total > 0'
}
before=$(views)
per_day() {  # per_day JQ: JQ over [day, players, index] of each day of the week, as a list
  for i in "${!days[@]}"; do printf '["%s",%s,%s]\n' "${days[$i]}" "${new[$i]}" "$i"; done |
    jq -sc "[.[] | $1]"
}
want=(
  "$(per_day '[.[0], .[1], .[2] < 6]')" "$(per_day '[.[0], .[1]]')" '[true]' '[true,7]' '[true]'
  '[true]' 7 '[true,168]'
  "$(printf '%s\n' "${days[@]}" | jq -R . | jq -sc .)" '[true]' "$(per_day '.[1]')" '[true,10]' 168 168 '[100004]'
  "[[true,1,\"${days[0]}\"]]" true true '[["本地服",true]]' true
)
expect "demo views" "$before" "$(printf '%s\n' "${want[@]}")"

# The item logs: kinds 0 (gain) and 1 (consumption), times in Unix milliseconds: each player's
# flow of each item passes the page's audit (no row marked as not joining), ends at what the
# player holds, and the one-day ranges of the week find every log once, each in its day.
uids=$(seq -s '#' 100001 100168)
for item in 1001 2001; do
  # Two players of each registration day through the page's audit.
  for uid in $(seq 100001 12 100168); do
    flow=$(api /system/game/getitemloglist -d "uid=$uid" -d "itemId=$item")
    expect "audit of $uid's $item" "$(jq -c '[.data.rows[:-1][].state] | unique' <<<"$flow")" '["0"]'
  done
  # Every player: its last total is what it holds.
  held=$(api /system/game/getuseritemlist -d "uid=$uids" -d "itemId=$item" |
    jq -c '[.data.rows[] | [.uid, .itemNum]] | sort')
  logs=$(api /system/game/getitemloglist -d "itemId=$item")
  expect "holdings of $item" "$held" "$(jq -c '[.data.rows | group_by(.uid)[] |
    [.[-1].uid, .[-1].itemtotalnum]] | sort' <<<"$logs")"
  all=$(jq .data.total <<<"$logs")
  expect "item logs of $item" "$all" 504
  found=0
  for day in "${days[@]}"; do
    next=$(date -d "$day + 1 day" +%F)
    rows=$(api /system/game/getitemloglist -d "itemId=$item" -d "searchData[0]=$day" \
      -d "searchData[1]=$next")
    expect "logs of $day in their day" "$(jq -c "[.data.rows[].time[0:10] == \"$day\"] | unique" <<<"$rows")" '[true]'
    found=$((found + $(jq .data.total <<<"$rows")))
  done
  expect "the one-day ranges of $item" "$found" "$all"
done

# A second demo finds the databases holding data and loads nothing.
again=$(OPSDESK_MONGO_URI="$OPSDESK_MONGO_URI" "$build/tests/tools/local_setup" demo \
  "${name}_core" "${name}_login" "${name}_game_1001" 1001 "$redis")
case "$again" in *"already holds data"*) ;; *) fail "a second demo load: $again" ;; esac
expect "views after a second demo" "$(views)" "$before"

# A second run while the first serves: of the same set-up with the same variables, of another
# set-up on the first's address, and of another on its GM port. Each says what runs there and
# stops at once, building, writing and starting nothing; the first keeps serving, its log and
# its configuration as they were.
server_log="$root/var/local-$name/server.log"
config="$root/var/local-$name/config.toml"
log_size=$(stat -c %s "$server_log")
log_start=$(head -c "$log_size" "$server_log" | sha256sum)
config_sum=$(sha256sum <"$config")
second=(
  "$name|$port|$gm_port|^run: the set-up $name is already running \(scripts/run pid [0-9]+\), serving on http://127\.0\.0\.1:$port/: this run stops here and changes nothing"
  "$other|$port|$(free_port)|^run: something already listens on 127\.0\.0\.1:$port \(another set-up\?\): this run stops here and changes nothing"
  "$other|$(free_port)|$gm_port|^run: something already listens on the GM port 127\.0\.0\.1:$gm_port \(another set-up\?\): this run stops here and changes nothing"
)
for entry in "${second[@]}"; do
  IFS='|' read -r second_name second_port second_gm want <<<"$entry"
  rc=0
  OPSDESK_BUILD_DIR="$build" OPSDESK_LOCAL_NAME="$second_name" OPSDESK_ADDRESS="127.0.0.1:$second_port" \
    OPSDESK_GM_PORT="$second_gm" timeout 60 scripts/run --demo >"$work/second.log" 2>&1 || rc=$?
  [ "$rc" = 1 ] || fail "a second run ($second_name on $second_port, GM $second_gm) ended with $rc: $(cat "$work/second.log")"
  grep -Eq "$want" "$work/second.log" || fail "a second run said: $(cat "$work/second.log")"
  [ "$(wc -l <"$work/second.log")" = 1 ] || fail "a second run did more: $(cat "$work/second.log")"
done
[ ! -e "$root/var/local-$other/config.toml" ] || fail "the second set-up wrote a configuration"
kill -0 "$run_pid" 2>/dev/null || fail "the first run ended"
expect "the first run's configuration" "$(sha256sum <"$config")" "$config_sum"
expect "the first run's log up to the second runs" "$(head -c "$log_size" "$server_log" | sha256sum)" "$log_start"
expect "NUL bytes in the first run's log" "$(tr -cd '\000' <"$server_log" | wc -c)" 0
expect "the first run's register" "$(api /system/game/getserverlist | jq -c '[.data[] | .gmport]')" "[\"$gm_port\"]"
# The first run's log still grows: its request lines go on after the second runs.
api /system/game/getserverlist >/dev/null
for _ in $(seq 50); do [ "$(stat -c %s "$server_log")" -gt "$log_size" ] && break; sleep 0.1; done
[ "$(stat -c %s "$server_log")" -gt "$log_size" ] || fail "the first run's log no longer grows"

# A later run of the same set-up: nothing new to show, so the summary says where the password
# went and how to set a new one; the server's log keeps the first run's lines.
stop_run
port=$(free_port)
gm_port=$(free_port)
start_run "$port" "$gm_port"
served "http://127.0.0.1:$port"
expect_summary "$port" '^run: operator admin: its password was shown when the schema was made \(the first run\); scripts/admin-password sets a new one'
expect "the first run's log after a later run" "$(head -c "$log_size" "$server_log" | sha256sum)" "$log_start"

# A set-up that fails after making its schema (its server cannot take the address) still shows
# the password it made, which is the stored one, and leaves no local game server running.
stop_run
log="$work/failing.log"
gm_port=$(free_port)
if OPSDESK_BUILD_DIR="$build" OPSDESK_LOCAL_NAME="$failing" OPSDESK_ADDRESS=127.0.0.1:99999 \
  OPSDESK_GM_PORT="$gm_port" timeout 300 scripts/run >"$log" 2>&1; then
  fail "a run whose server cannot start ended well"
fi
grep -q '^run: the server ended before serving ' "$log" || fail "the failing run's server served"
grep -Eqx 'run: the set-up failed \(status 1\) after the schema was made; its new password:' "$log" ||
  fail "the failing run says nothing of its password"
lost=$(sed -n 's/^run: operator admin, password \([A-Za-z0-9]\{16\}\) (shown once.*/\1/p' "$log")
[ -n "$lost" ] || fail "the failing run lost its password"
expect "the failing run's password is the stored one" "$(MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD" mariadb \
  -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" -u "$OPSDESK_MYSQL_USER" -N "$failing" \
  -e "SELECT password = MD5(CONCAT('$lost', salt)) FROM sys_user WHERE username = 'admin'")" 1
! (exec 3<>"/dev/tcp/127.0.0.1/$gm_port") 2>/dev/null || fail "the failing run left its game server"
echo "run_local: ok"
