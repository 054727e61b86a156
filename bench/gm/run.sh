#!/usr/bin/env bash
# The gift-code download of many codes beside a plain scan of the same documents, with the peak
# memory before and after the file. Starts what it needs (packages, build, local servers).
#   bench/gm/run.sh [codes (1000000)]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_gm_cdk_download
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/gm/bench_gm_cdk_download" "$@" | tee "$bench_tmp/cdk.out" >&2
ratio=$(sed -nE 's/^download file:.* = ([0-9.]+) x the scan$/\1/p' "$bench_tmp/cdk.out")
grown=$(sed -nE 's/^peak RSS after file: .*\(\+([0-9]+) KiB for a .*$/\1/p' "$bench_tmp/cdk.out")
bench_result "gift-code download / plain scan" "$ratio" "none set"
bench_result "gift-code download RSS growth KiB" "$grown" "none: flat in the codes"
