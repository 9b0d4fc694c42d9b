#!/usr/bin/env bash
# Builds, then times the tool's own ICMP echo against iputils' ping on
# loopback (100 echoes each, medians in microseconds and their ratio).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
"${BUILD_DIR:-build}/bench/bench_ping" "$@"
