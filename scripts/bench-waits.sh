#!/usr/bin/env bash
# How long the window's event loop stands still while it waits: a good
# connect and a connect to a silent server against a throwaway server, then
# an echo nobody answers inside a network namespace of its own (needs root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/bench-server.sh
. "$root/scripts/bench-server.sh"
rounds=${1:-5}
"$root/build/bench/bench_waits" "127.0.0.1/$FB_TEST_PORT:$FB_TEST_DATA/dialect3.fb" "$rounds"
# Loopback up, echoes to it ignored: every echo waits its whole time-out.
unshare -n -- sh -euc 'ip link set lo up; sysctl -qw net.ipv4.icmp_echo_ignore_all=1; exec "$0" --echo "$1"' \
    "$root/build/bench/bench_waits" "$rounds"
