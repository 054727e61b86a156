#!/usr/bin/env bash
# The player-set counts (FindLogin, FindPay) over a large login and payment log beside a plain
# projected scan of the same documents; the last line is the larger of the two ratios. Starts what
# it needs (packages, build, local servers).
#   bench/mongo/run.sh [documents] [players] [rounds]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_mongo_player_sets
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/mongo/bench_mongo_player_sets" "$@" | tee "$bench_tmp/sets.out" >&2
ratio=$(awk '/ratio/ {print $NF}' "$bench_tmp/sets.out" | sort -n | tail -1)
bench_result "player sets / plain scan" "$ratio" "as small as can be"
