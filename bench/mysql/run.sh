#!/usr/bin/env bash
# The paged lists of operators and of the operation log at growing table sizes (first and last
# page of 10 rows: the count and the select, mapped onto records and written as the grid's JSON)
# beside the same pages read as the joined select alone does (the offset skipping joined rows,
# as every page was read before deep pages read their ids first), and the operators' beside the
# joined select's two statements in the mariadb client. The last lines are the ratios at the
# largest table, each with the spread of its rounds. Starts what it needs (packages, build, local
# servers).
#   bench/mysql/run.sh [sizes, default 10000,100000,1000000]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
sizes=${1:-10000,100000,1000000}
bench_build_targets bench_mysql_page
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/mysql/bench_mysql_page" "$sizes" | tee "$bench_tmp/page.out" >&2
largest=${sizes##*,}
col() { # table page column
  awk -v n="$largest" -v t="$1" -v p="$2" -v c="$3" '$1 == n && $2 == t && $3 == p {print $c}' "$bench_tmp/page.out"
}
bench_result "page 1 of $largest rows / mysql client" "$(col user first 8)" "<= 1.2"
bench_result "page 1 of $largest operators / joined select" "$(col user first 10)" "<= 1.05" "$(col user first 11)"
bench_result "last page of $largest operators / joined select" "$(col user last 10)" "<= 0.2" "$(col user last 11)"
bench_result "page 1 of $largest log rows / joined select" "$(col log first 10)" "<= 1.05" "$(col log first 11)"
bench_result "last page of $largest log rows / joined select" "$(col log last 10)" "<= 0.2" "$(col log last 11)"
