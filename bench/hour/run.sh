#!/usr/bin/env bash
# The HourLogin view over 16 days of logins beside one plain projected scan of the same logins
# (and the same scan sorted by time, and one scan per day), on a private test store, with the
# view's memory beside that of one day's distinct ids. Builds what it needs.
#   bench/hour/run.sh [days (16)] [logins a day (200000)] [players (100000)] [rounds (1)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_hour_login
OPSDESK_ROOT="$bench_root" "$bench_build/bench/hour/bench_hour_login" "$@" | tee "$bench_tmp/hour.out" >&2
figure() { awk -v m="$1" 'index($0, m) == 1 {print $NF}' "$bench_tmp/hour.out"; }
bench_result "HourLogin view / one range scan" "$(figure 'view / one range scan')" "<= 1.5"
bench_result "HourLogin RSS growth / one day's ids" "$(figure "view RSS growth / one day's ids")" "<= 1.0"
bench_result "sorted range scan / one range scan" "$(figure 'sorted range scan / one range scan')" "none: the order a single pass would need"
