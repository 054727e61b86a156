#!/usr/bin/env bash
# The paged list of operators at growing table sizes (first and last page of 10 rows: the count and
# the joined select, mapped onto records and written as the grid's JSON) beside the same two
# statements in the mariadb client; the last line is the ratio of the first page of the largest
# table. Starts what it needs (packages, build, local servers).
#   bench/mysql/run.sh [sizes, default 10000,100000,1000000]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
sizes=${1:-10000,100000,1000000}
bench_build_targets bench_mysql_page
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/mysql/bench_mysql_page" "$sizes" | tee "$bench_tmp/page.out" >&2
largest=${sizes##*,}
ratio=$(awk -v n="$largest" '$1 == n && $2 == "first" {print $6}' "$bench_tmp/page.out")
bench_result "page 1 of $largest rows / mysql client" "$ratio" "<= 1.2"
