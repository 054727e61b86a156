#!/usr/bin/env bash
# Resilience figures of the real binary (not run by CI): 32 concurrent 15 MB unauthenticated POSTs
# (RSS at rest, at the peak and after, log growth), then the p99 of the sign-in page and a static
# file while a game server or MySQL stalls (stalls.sh). Everything listens on 127.0.0.1; bounded in
# time; stops what it started.
#   bench/security/run.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
ninja -C "$build" opsdesk >/dev/null
python3 bench/security/bodies.py "$build/opsdesk" "$PWD" 32 15
OPSDESK_BUILD_DIR="$PWD/$build" bench/security/stalls.sh
