#!/usr/bin/env bash
# The HourLogin view over 16 days of logins beside the plain projected scans of the same logins,
# on a private test store; the last line is the view's ratio to the per-day scans. Builds what it
# needs.
#   bench/hour/run.sh [days (16)] [logins a day (200000)] [players (100000)] [rounds (1)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_hour_login
OPSDESK_ROOT="$bench_root" "$bench_build/bench/hour/bench_hour_login" "$@" | tee "$bench_tmp/hour.out" >&2
ratio=$(awk '/^view \/ per-day scans/ {print $NF}' "$bench_tmp/hour.out")
bench_result "HourLogin view / per-day scans" "$ratio" "within 1.5"
