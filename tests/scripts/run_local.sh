#!/usr/bin/env bash
# scripts/run --demo on the checkout and build directory that the test build left: it must build
# nothing again and serve a local set-up where the register, the gift-code road, the statistics'
# date ranges and the demo data work, and the demo must load nothing into a store that holds data.
# The set-up is one of its own (schema and databases named for this run), dropped at the end.
#   tests/scripts/run_local.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
cd "$root"
name=runtest_$$
work=$(mktemp -d)
log="$work/run.log"

fail() { echo "FAIL: $*" >&2; echo "--- scripts/run output:" >&2; cat "$log" >&2; exit 1; }
# A loopback port nothing listens on.
free_port() {
  local p
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  echo "no free port" >&2
  exit 1
}
port=$(free_port)
gm_port=$(free_port)
base="http://127.0.0.1:$port"

OPSDESK_BUILD_DIR="$build" OPSDESK_LOCAL_NAME="$name" OPSDESK_ADDRESS="127.0.0.1:$port" \
  OPSDESK_GM_PORT="$gm_port" setsid scripts/run --demo >"$log" 2>&1 &
run_pid=$!
cleanup() {
  kill -- -"$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  # shellcheck disable=SC1091
  . "$root/var/services.env"
  MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD" mariadb -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" \
    -u "$OPSDESK_MYSQL_USER" -e "DROP DATABASE IF EXISTS \`$name\`" || true
  OPSDESK_MONGO_URI="$OPSDESK_MONGO_URI" "$build/tests/tools/local_setup" drop \
    "${name}_core" "${name}_login" "${name}_game_1001" || true
  rm -rf "$work" "$root/var/local-$name"
}
trap cleanup EXIT

# Served: the sign-in page answers (the run ends on its own when a step before the server fails).
for _ in $(seq 600); do
  curl -sf -o /dev/null "$base/" && break
  kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before serving"
  sleep 0.5
done
curl -sf -o /dev/null "$base/" || fail "nothing serves on $base"

# Nothing built again: the build step found no work, and no compile or link ran.
grep -qx 'ninja: no work to do.' "$log" || fail "the build step did work"
! grep -Eq 'Building (CXX|C) object|Linking ' "$log" || fail "something was rebuilt"

# shellcheck disable=SC1091
. "$root/var/services.env"
signin() {
  curl -sf "$base/login/submit" --data-urlencode username=admin --data-urlencode "passwd=$1" |
    jq -r '.data.token // empty'
}
password=$(sed -n 's/^operator admin, password \([A-Za-z0-9]*\) (shown once.*/\1/p' "$log")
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
expect() {  # expect WHAT GOT WANT
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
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
# The demo week: the views over it show the generated players, logins and payments.
week=(-d "searchData[0]=$(date -d '7 days ago' +%F)" -d "searchData[1]=$(date -d yesterday +%F)")
views() {  # one line per view: what the week's figures must show
  api /system/game/liucun "${week[@]}" | jq -c '[.data.rows[] | [.new, .day1 > 0]] | unique'
  api /system/game/getltvlist "${week[@]}" | jq -c '[.data.rows[] | .day0 > 0] | unique'
  api /system/game/hourlogin "${week[@]}" | jq -c '[.data.rows[] | .count > 0] | unique'
  api /system/game/getrechargestatisticslist "${week[@]}" |
    jq -c '[.data.rows[] | .rechargenum > 0] | unique'
}
before=$(views)
# Seven registration days of 24 players (the last without a day 1 yet), each day with logins,
# payments and their lifetime value.
expect "demo views" "$(echo $before)" '[[24,false],[24,true]] [true] [true] [true]'
# A second demo finds the databases holding data and loads nothing.
again=$(OPSDESK_MONGO_URI="$OPSDESK_MONGO_URI" "$build/tests/tools/local_setup" demo \
  "${name}_core" "${name}_login" "${name}_game_1001" 1001)
case "$again" in *"already holds data"*) ;; *) fail "a second demo load: $again" ;; esac
expect "views after a second demo" "$(views)" "$before"
echo "run_local: ok"
