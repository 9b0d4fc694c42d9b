#!/usr/bin/env bash
# How long the window's event loop stands still while it waits: a good
# connect and a connect to a silent server against a throwaway server, then
# an echo nobody answers inside a network namespace of its own (needs root).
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
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rounds=${1:-5}
"$root/build/bench/bench_waits" "127.0.0.1/$FB_TEST_PORT:$FB_TEST_DATA/dialect3.fb" "$rounds"
# Loopback up, echoes to it ignored: every echo waits its whole time-out.
unshare -n -- sh -euc 'ip link set lo up; sysctl -qw net.ipv4.icmp_echo_ignore_all=1; exec "$0" --echo "$1"' \
    "$root/build/bench/bench_waits" "$rounds"
