#!/usr/bin/env bash
# Installs what is missing, builds, and opens the tool. On a machine without
# a display the window opens on a virtual screen that a VNC viewer can show.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
build="$root/${BUILD_DIR:-build}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  headless=1
  ./scripts/install-deps.sh x11vnc
else
  headless=0
  ./scripts/install-deps.sh
fi
./scripts/build.sh
# A first "Połącz" works at once: a small demo database at the default path.
./scripts/make-demo-database.sh "$build"

if [ "$headless" = 0 ]; then
  exec "$build/LaczIb"
fi

# No display: a virtual X screen, shown through a VNC server that listens on
# loopback only and asks for a one-time password.
work=$(mktemp -d /tmp/laczib-run.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
start_xvfb 90 120 "$work/xvfb.log"
pids+=("$XVFB_PID")
display=$XVFB_DISPLAY

port=5900
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ "$port" -lt 5950 ]; do port=$((port + 1)); done
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 8)
x11vnc -storepasswd "$password" "$work/passwd" >/dev/null 2>&1
x11vnc -display "$display" -localhost -rfbport "$port" -rfbauth "$work/passwd" -forever -shared -quiet \
  >"$work/x11vnc.log" 2>&1 &
pids+=($!)

cat <<MSG
There is no display here (DISPLAY is not set), so the window opens on a
virtual screen. To see and use it, point a VNC viewer at 127.0.0.1:$port
(from another machine: ssh -L $port:127.0.0.1:$port <this host>, then
127.0.0.1:$port), password: $password
Close the window, or press Ctrl+C here, to stop.
MSG
DISPLAY="$display" "$build/LaczIb"
