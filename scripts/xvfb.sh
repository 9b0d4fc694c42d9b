# Sourced by the scripts that need a virtual X screen of their own:
#   start_xvfb FIRST LAST LOG   starts Xvfb on the first free display number
#                               between FIRST and LAST (loopback clients only),
#                               waits a bounded time for its socket, and sets
#                               XVFB_DISPLAY (":N") and XVFB_PID.
start_xvfb() {
  local first=$1 last=$2 log=$3 n
  XVFB_DISPLAY=""
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then XVFB_DISPLAY=":$n"; break; fi
  done
  [ -n "$XVFB_DISPLAY" ] || { echo "No free X display number between :$first and :$last." >&2; return 1; }
  Xvfb "$XVFB_DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${XVFB_DISPLAY#:}" ] && break; sleep 0.1; done
}
