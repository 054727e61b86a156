#!/usr/bin/env bash
# The daily payment and item-consumption exports over a large day beside a plain scan writing the
# same bytes (checked with cmp), each in a process of its own for its peak RSS; the last line is
# the larger of the two ratios. Starts what it needs (packages, build, local servers).
#   bench/task/run_export.sh [orders (1000000)] [item logs (1000000)] [servers (1)] [players a server (20000)]
# Every server's order filter reads the whole order collection on the test server: more servers
# multiply the time, not what is measured.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
orders=${1:-1000000}
logs=${2:-1000000}
servers=${3:-1}
players=${4:-20000}
bench_build_targets bench_task_export
bench_services
bin="$bench_build/bench/task/bench_task_export"
db="bench_export_$$"
drop_db() { "$bin" drop "$db" "$servers" || true; }
bench_cleanup_hooks+=(drop_db)
work="$bench_tmp/export"
mkdir -p "$work/config/server"
cd "$work"
"$bin" load "$db" "$orders" "$logs" "$servers" "$players" >&2
worst=0
for kind in charge throw; do
  scan=$("$bin" scan "$kind" "$db")
  job=$("$bin" job "$kind" "$db")
  for s in $(seq 1 "$servers"); do
    cmp "scan_${kind}_$s.txt" "log_${kind}_2024-03-04_${s}_bench.txt" >&2
  done
  bytes=$(cat log_"${kind}"_2024-03-04_*_bench.txt | wc -c)
  read -r _ scan_s _ scan_rss <<<"$scan"
  read -r _ job_s _ job_rss <<<"$job"
  ratio=$(awk -v a="$job_s" -v b="$scan_s" 'BEGIN { printf "%.2f", a / b }')
  printf 'log%s: %s bytes on %s servers; plain scan %.2f s, peak RSS %s KiB; job %.2f s, peak RSS %s KiB; ratio %s\n' \
    "$kind" "$bytes" "$servers" "$scan_s" "$scan_rss" "$job_s" "$job_rss" "$ratio" >&2
  worst=$(awk -v a="$ratio" -v b="$worst" 'BEGIN { print (a > b ? a : b) }')
done
bench_result "export jobs / plain scan" "$worst" "1.3 or less"
