#!/usr/bin/env bash
# Opens the real window on each page at 96 and 144 dpi under a virtual X
# server and writes docs/screenshots/<page>-<dpi>dpi.png; prints every
# control that overlaps another or whose text is cut. DPIS="96 144 192"
# picks other densities. Needs the build (scripts/build.sh) and Xvfb
# (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=docs/screenshots
BUILD_DIR=$build ./scripts/build.sh >/dev/null

# The tool links the tool's own library exactly as the program does.
tool="$build/screenshot"
fb_inc=$(dirname "$(find /usr/include -name ibase.h -print -quit)")
# shellcheck disable=SC2046
g++ -std=c++20 -fPIC -O1 -o "$tool" scripts/screenshot.cpp -I. -I"$build/gui/laczib_gui_autogen/include" -I"$fb_inc" \
    $(pkg-config --cflags Qt6Widgets Qt6Network Qt6Test) \
    -Wl,--whole-archive "$build/gui/liblaczib_gui.a" "$build/core/liblaczib_core.a" -Wl,--no-whole-archive \
    $(pkg-config --libs Qt6Widgets Qt6Network Qt6Test) -ldl

mkdir -p "$out"
status=0
for dpi in ${DPIS:-96 144}; do
  scale=$(awk "BEGIN { print $dpi / 96 }")
  for page in 0 1; do
    name=$([ "$page" = 0 ] && echo testuj || echo ping)
    png="$out/$name-${dpi}dpi.png"
    echo "== $png"
    # xvfb-run waits for the server and stops it again; -a picks a free display.
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8 \
      xvfb-run -a -s "-screen 0 2400x1600x24 -dpi 96" "$tool" "$page" "$png" || status=$?
  done
done
exit $status
