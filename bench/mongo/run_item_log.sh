#!/usr/bin/env bash
# The item log's first page (with and without the player filter) beside the plain find of the
# page, and the online counts beside the register and one MGET; the table shows the larger ratio
# of each. Starts what it needs (packages, build, local servers).
#   bench/mongo/run_item_log.sh [records] [servers] [rounds]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_mongo_item_log
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/mongo/bench_mongo_item_log" "$@" | tee "$bench_tmp/items.out" >&2
largest() { grep "^$1" "$bench_tmp/items.out" | sed -nE 's/.*: ratio ([0-9.]+).*/\1/p' | sort -g | tail -1; }
bench_result "item log page / plain find" "$(largest 'item log')" "none set"
bench_result "online counts / register + MGET" "$(largest 'online counts')" "none set"
