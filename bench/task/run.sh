#!/usr/bin/env bash
# The nightly retention run beside the plain projected scans it needs. Starts what it needs
# (packages, build, local servers).
#   bench/task/run.sh [days] [registrations a day] [logins a day] [orders a day] [rounds]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_build_targets bench_task_liucun
bench_services
OPSDESK_ROOT="$bench_root" "$bench_build/bench/task/bench_task_liucun" "$@" | tee "$bench_tmp/liucun.out" >&2
bench_result "retention job / plain scans" "$(sed -nE 's/^plain scans .*: ratio ([0-9.]+)$/\1/p' "$bench_tmp/liucun.out")" "none set"
