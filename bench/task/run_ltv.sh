#!/usr/bin/env bash
# The nightly lifetime-value run beside the plain projected scans it needs, on a private test
# store. Builds what it needs.
#   bench/task/run_ltv.sh [days] [registrations a day] [orders a day] [rounds]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_task_ltv
OPSDESK_ROOT="$bench_root" "$bench_build/bench/task/bench_task_ltv" "$@" | tee "$bench_tmp/ltv.out" >&2
bench_result "LTV job / plain scans" "$(sed -nE 's/^plain scans .*: ratio ([0-9.]+)$/\1/p' "$bench_tmp/ltv.out")" "none set"
