#!/usr/bin/env bash
# The recharge table of 30 days and the payment flow's first and last page over a large payment
# and registration log beside the plain reads of the same documents; the last line is the largest
# of the ratios. Starts what it needs (packages, build, local servers).
#   bench/mongo/run_recharge.sh [orders] [registrations] [rounds]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_mongo_recharge
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/mongo/bench_mongo_recharge" "$@" | tee "$bench_tmp/recharge.out" >&2
ratio=$(awk '/: ratio/ {print $NF}' "$bench_tmp/recharge.out" | sort -n | tail -1)
bench_result "recharge views / plain reads" "$ratio" "within 1.5"
