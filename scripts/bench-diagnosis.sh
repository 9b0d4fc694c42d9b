#!/usr/bin/env bash
# Runs the diagnosis benchmark against a throwaway server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
./scripts/build.sh >/dev/null
fbdir=$(mktemp -d /tmp/laczib-fbbench.XXXXXX)
trap '"$root/scripts/fbserver.sh" stop "$fbdir"' EXIT
eval "$("$root/scripts/fbserver.sh" start "$fbdir")"
"$root/scripts/make-test-databases.sh"
export BENCH_PASSWORD="$FB_TEST_PASSWORD"
"$root/build/bench/bench_diagnosis" "127.0.0.1/$FB_TEST_PORT:$FB_TEST_DATA/dialect3.fb" "${1:-30}"
