#!/usr/bin/env bash
# Every script answers --help (and -h) with its usage on standard output, exit 0, and does
# nothing else. Each runs from a copy of the scripts in a tree of its own, with the programs
# a script would run (build, package, database and compiler tools) replaced by stand-ins that
# record their call and fail: the tree must be as it was (no build directory, no var/), and no
# stand-in called.
#   tests/scripts/help.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/bench" "$work/bin"
cp -r "$root/scripts" "$tree/scripts"
cp "$root/bench/run-all" "$tree/bench/run-all"
calls="$work/calls"
: >"$calls"
for tool in apt-get cmake ninja ctest clang clang++ clang-format git go npm node curl \
  mariadb mariadbd mariadb-install-db mariadb-admin redis-server redis-cli md5sum flock; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$calls" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
fail() { echo "FAIL: $*" >&2; exit 1; }
listing() { (cd "$tree" && find . -printf '%p %s %T@\n' | sort); }
before=$(listing)

# Each script with its usage line's beginning; the table holds every file of scripts/.
scripts=(
  "scripts/admin-password|usage: scripts/admin-password [user]"
  "scripts/build|usage: scripts/build [target...]"
  "scripts/db-setup|usage: scripts/db-setup [schema] [password-file|-]"
  "scripts/deps|usage: scripts/deps"
  "scripts/fuzz|usage: scripts/fuzz [seconds]"
  "scripts/layers|usage: scripts/layers [src-dir]"
  "scripts/lint|usage: scripts/lint [--all]"
  "scripts/run|usage: scripts/run [--demo]"
  "scripts/services|usage: scripts/services start|stop|status"
  "scripts/test|usage: scripts/test [ctest arguments...]"
  "bench/run-all|usage: bench/run-all [quick|full]"
)
listed=$(printf '%s\n' "${scripts[@]}" | cut -d'|' -f1 | grep '^scripts/' | sort)
[ "$listed" = "$(cd "$root" && ls -1 scripts/* | sort)" ] ||
  fail "the table does not list every script: $(cd "$root" && ls -1 scripts/* | tr '\n' ' ')"

# Every script is tried, and every failure named; the table's scripts are run one after another.
failures=()
for entry in "${scripts[@]}"; do
  script=${entry%%|*}
  want=${entry#*|}
  for flag in --help -h; do
    out="$work/out"
    rc=0
    (cd "$work" && env -u OPSDESK_BUILD_DIR -u OPSDESK_FUZZ_DIR -u OPSDESK_SERVICES_ENV \
      PATH="$work/bin:$PATH" timeout 20 "$tree/$script" "$flag" </dev/null >"$out" 2>"$work/err") || rc=$?
    why=""
    if [ "$rc" != 0 ]; then
      why="exit $rc"
    elif case "$(head -n 1 "$out")" in "$want"*) false ;; *) true ;; esac; then
      why="first line '$(head -n 1 "$out")', want '$want...'"
    elif [ "$(wc -l <"$out")" -lt 2 ]; then
      why="the usage says nothing beyond its line"
    elif [ -s "$work/err" ]; then
      why="wrote to standard error: $(head -c 300 "$work/err")"
    fi
    [ ! -s "$calls" ] || why="${why:+$why; }ran: $(tr '\n' ';' <"$calls" | head -c 300)"
    after=$(listing)
    [ "$after" = "$before" ] ||
      why="${why:+$why; }changed the tree: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 5 | tr '\n' ' ' || true)"
    [ -z "$why" ] || failures+=("$script $flag: $why")
    # The next script starts from the same tree and no calls.
    : >"$calls"
    rm -rf "$tree" && mkdir -p "$tree/bench" && cp -r "$root/scripts" "$tree/scripts" &&
      cp "$root/bench/run-all" "$tree/bench/run-all"
    before=$(listing)
  done
done
[ ${#failures[@]} = 0 ] || fail "$(printf '\n  %s' "${failures[@]}")"
echo "help: ok"
