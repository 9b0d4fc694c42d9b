#!/usr/bin/env bash
# Runs the diagnosis benchmark against a throwaway server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/bench-server.sh
. "$root/scripts/bench-server.sh"
"$root/build/bench/bench_diagnosis" "127.0.0.1/$FB_TEST_PORT:$FB_TEST_DATA/dialect3.fb" "${1:-30}"
