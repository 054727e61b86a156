#!/usr/bin/env bash
# scripts/db-setup without a schema named sets up the local set-up's schema (OPSDESK_LOCAL_NAME),
# as scripts/run and scripts/admin-password do, and leaves the default schema "opsdesk" as it was;
# OPSDESK_SCHEMA and a schema named still come first. The schemas are this run's own, dropped at
# the end.
#   tests/scripts/db_setup.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
name=dbsetup_$$
other=${name}_other
work=$(mktemp -d)
# shellcheck disable=SC1091
. "${OPSDESK_SERVICES_ENV:-$root/var/services.env}"
export MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD"
sql() {
  mariadb -N -B -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" -u "$OPSDESK_MYSQL_USER" \
    --default-character-set=utf8mb4 "$@"
}
trap 'sql -e "DROP DATABASE IF EXISTS \`$name\`; DROP DATABASE IF EXISTS \`$other\`" || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
tables() { sql -e "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '$1'"; }
# What the default schema holds: whether it exists, and its administrator's digest.
default_state() {
  sql -e "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'opsdesk'"
  [ "$(tables opsdesk)" = 0 ] || sql opsdesk -e "SELECT password, salt FROM sys_user WHERE username = 'admin'"
}
before=$(default_state)
admin_digest() { sql "$1" -e "SELECT password <> '' FROM sys_user WHERE username = 'admin'"; }

# The local set-up's name alone: its schema is made, seeded, and its admin given a password.
out=$(env -u OPSDESK_SCHEMA OPSDESK_LOCAL_NAME="$name" scripts/db-setup "" "$work/pw" 2>&1) ||
  fail "db-setup: $out"
grep -qx "db-setup: schema $name created and seeded" <<<"$out" || fail "db-setup said: $out"
[ "$(tables "$name")" != 0 ] || fail "schema $name has no tables"
[ "$(admin_digest "$name")" = 1 ] || fail "the admin of $name has no password"
[ -s "$work/pw" ] || fail "no password file"
[ "$(default_state)" = "$before" ] || fail "the default schema opsdesk was changed"
# OPSDESK_SCHEMA comes before the local set-up's name, and a schema named before both.
out=$(OPSDESK_SCHEMA="$other" OPSDESK_LOCAL_NAME="$name" scripts/db-setup "" "$work/pw2" 2>&1) ||
  fail "db-setup with OPSDESK_SCHEMA: $out"
grep -qx "db-setup: schema $other created and seeded" <<<"$out" || fail "OPSDESK_SCHEMA: $out"
sql -e "DROP DATABASE \`$other\`"
out=$(OPSDESK_SCHEMA="$name" OPSDESK_LOCAL_NAME="$name" scripts/db-setup "$other" "$work/pw3" 2>&1) ||
  fail "db-setup with a schema named: $out"
grep -qx "db-setup: schema $other created and seeded" <<<"$out" || fail "a schema named: $out"
[ "$(default_state)" = "$before" ] || fail "the default schema opsdesk was changed"
echo "db_setup: ok"
