#!/usr/bin/env bash
# scripts/admin-password on a schema of its own (the tables of sql/schema.sql, dropped at the end):
# it renews the password of an operator that exists, creates a missing one as an enabled
# administrator only while the schema holds no enabled administrator, and refuses it otherwise.
#   tests/scripts/admin_password.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
schema=adminpw_$$
# shellcheck disable=SC1091
. "${OPSDESK_SERVICES_ENV:-$root/var/services.env}"
export MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD"
sql() {
  mariadb -N -B -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" -u "$OPSDESK_MYSQL_USER" \
    --default-character-set=utf8mb4 "$@"
}
sql -e "CREATE DATABASE \`$schema\` DEFAULT CHARACTER SET utf8mb4"
trap 'sql -e "DROP DATABASE IF EXISTS \`$schema\`" || true' EXIT
sql "$schema" <sql/schema.sql
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { OPSDESK_SCHEMA="$schema" scripts/admin-password "$@" 2>&1; }
shown() { sed -n "s/^operator $1, password \([A-Za-z0-9]*\) (shown once.*/\1/p"; }
# The row's password is the lower-case MD5 of the password shown and the row's salt.
digest_matches() {
  [ "$(sql "$schema" -e "SELECT password = MD5(CONCAT('$2', salt)) FROM sys_user
                         WHERE username = '$1'")" = 1 ]
}
row() { sql "$schema" -e "SELECT user_type, enable FROM sys_user WHERE username = '$1'"; }

# No operator at all: the name asked for becomes an enabled administrator, and it says so.
out=$(run boss) || fail "creating boss: $out"
grep -q "held no enabled administrator: operator boss created as one" <<<"$out" || fail "$out"
password=$(shown boss <<<"$out")
[ ${#password} -eq 16 ] || fail "no password shown: $out"
[ "$(row boss)" = "$(printf '1\t1')" ] || fail "boss is $(row boss)"
digest_matches boss "$password" || fail "boss's digest"
[ "$(sql "$schema" -e "SELECT LENGTH(uuid), LENGTH(salt) FROM sys_user WHERE username = 'boss'")" = \
  "$(printf '32\t32')" ] || fail "boss's uuid and salt"

# With an enabled administrator, a missing name is refused as before and nothing is written.
if out=$(run other); then fail "other was created beside boss: $out"; fi
grep -q "no operator other in schema $schema" <<<"$out" || fail "$out"
# The refusal says why: the schema holds an enabled administrator.
grep -q "none is created: the schema holds an enabled administrator" <<<"$out" || fail "no reason: $out"
[ -z "$(row other)" ] || fail "other exists"
# A disabled administrator and an enabled operator do not count as one.
sql "$schema" -e "UPDATE sys_user SET enable = 0 WHERE username = 'boss';
  INSERT INTO sys_user (username, user_type, enable) VALUES ('plain', 2, 1)"
out=$(run other) || fail "creating other: $out"
[ "$(row other)" = "$(printf '1\t1')" ] || fail "other is $(row other)"
# An operator that exists gets a new password, whatever it is, and stays as it was.
out=$(run boss) || fail "renewing boss: $out"
! grep -q "created" <<<"$out" || fail "boss created again: $out"
renewed=$(shown boss <<<"$out")
[ -n "$renewed" ] && [ "$renewed" != "$password" ] || fail "no new password: $out"
digest_matches boss "$renewed" || fail "boss's new digest"
[ "$(row boss)" = "$(printf '1\t0')" ] || fail "boss is $(row boss)"
# --if-unset creates nobody.
sql "$schema" -e "UPDATE sys_user SET enable = 0"
out=$(run --if-unset third) || fail "--if-unset: $out"
[ -z "$out" ] && [ -z "$(row third)" ] || fail "--if-unset wrote: $out"
echo "admin_password: ok"
