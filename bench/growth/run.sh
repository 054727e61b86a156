#!/usr/bin/env bash
# How cost grows with size: the paged list of operators (first page, MySQL), the FindLogin player
# set (MongoDB), the daily payment export job and the gift-code download, each at three sizes ten
# times apart, each size in a process of its own for its peak resident memory. Growth per tenfold
# is log10 of the ratio of the figures of two sizes ten times apart: 1.0 is linear, 0 flat.
# Prints one line a measure and size ("growth <measure>|<size>|<seconds>|<peak KiB>|<growth>")
# for bench/run-all, and the same as a table on standard error. Starts what it needs (packages,
# build, local servers).
#   bench/growth/run.sh [smallest size (1000)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
base=${1:-1000}
sizes=("$base" "$((base * 10))" "$((base * 100))")
bench_build_targets bench_mysql_page bench_mongo_player_sets bench_task_export bench_gm_cdk_download
bench_services
out="$bench_tmp/growth.out"

# Each prints "<seconds> <peak KiB>" for one size.
mysql_list() {
  local kb; kb=$(bench_peak_kb "$out" "$bench_build/bench/mysql/bench_mysql_page" "$1")
  echo "$(awk '$2 == "user" && $3 == "first" {printf "%.6f", $4 / 1000}' "$out") $kb"
}
mongo_view() {
  local kb; kb=$(bench_peak_kb "$out" "$bench_build/bench/mongo/bench_mongo_player_sets" "$1" "$(( $1 / 10 > 0 ? $1 / 10 : 1 ))" 1)
  echo "$(sed -nE 's/^login: .* FindLogin ([0-9.]+) s .*/\1/p' "$out") $kb"
}
export_job() {
  local bin="$bench_build/bench/task/bench_task_export" db="bench_growth_$$_$1" work="$bench_tmp/export-$1"
  mkdir -p "$work/config/server"
  (cd "$work" && "$bin" load "$db" "$1" 1 1 "$(( $1 / 10 > 0 ? $1 / 10 : 1 ))" >&2)
  local kb; kb=$(cd "$work" && bench_peak_kb "$out" "$bin" job charge "$db")
  "$bin" drop "$db" 1 >&2 || true
  rm -rf "$work"
  echo "$(awk '$1 == "seconds" {print $2}' "$out") $kb"
}
gift_codes() {
  local kb; kb=$(OPSDESK_ROOT="$bench_root" bench_peak_kb "$out" "$bench_build/bench/gm/bench_gm_cdk_download" "$1")
  echo "$(sed -nE 's/^download file: +([0-9.]+) s .*/\1/p' "$out") $kb"
}

printf '%-34s %10s %10s %12s %8s\n' "measure" "size" "seconds" "peak KiB" "growth" >&2
for m in "mysql_list:paged list, first page (rows)" "mongo_view:FindLogin player set (logins)" \
  "export_job:payment export job (orders)" "gift_codes:gift-code download (codes)"; do
  fn=${m%%:*} label=${m#*:}
  prev=""
  for n in "${sizes[@]}"; do
    read -r secs kb < <(OPSDESK_ROOT="$bench_root" "$fn" "$n")
    growth="-"
    [ -z "$prev" ] || growth=$(python3 -c 'import math,sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f"{math.log10(b/a):.2f}" if a > 0 and b > 0 else "nan")' "$prev" "$secs")
    prev=$secs
    printf '%-34s %10s %10s %12s %8s\n' "$label" "$n" "$secs" "$kb" "$growth" >&2
    echo "growth $label|$n|$secs|$kb|$growth"
  done
done
