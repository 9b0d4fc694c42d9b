#!/usr/bin/env bash
# Opens the real window on each page at 96 and 144 dpi under a virtual X
# server and writes docs/screenshots/<page>-<dpi>dpi.png; prints every
# control that overlaps another or whose text is cut. DPIS="96 144 192"
# picks other densities, PAGES="2" other pages (0 testuj, 1 ping, 2 diagnoza). Needs the build (scripts/build.sh) and Xvfb
# (scripts/install-deps.sh).
#
# The window shows the path a user of an installed copy sees: the default
# database path names the program's folder, so the pictures are taken with
# the program in /opt/laczib/lib/laczib (as `cmake --install --prefix /opt/laczib`
# puts it), inside a private mount namespace whose /opt is a throwaway
# tmpfs; the machine's own /opt is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=docs/screenshots
installed=/opt/laczib/lib/laczib

if [ -z "${LACZIB_SCREENSHOTS_INSTALLED:-}" ]; then
  BUILD_DIR=$build ./scripts/build.sh >/dev/null
  # Root makes the namespace itself; anyone else through a user namespace.
  ns=(unshare -m)
  [ "$(id -u)" = 0 ] || ns=(unshare -r -m)
  exec "${ns[@]}" env LACZIB_SCREENSHOTS_INSTALLED=1 BUILD_DIR="$build" "$PWD/scripts/screenshots.sh"
fi

mount -t tmpfs -o mode=755 laczib-opt /opt
mkdir -p "$installed"
cp "$build/laczib_screenshot" "$installed/LaczIb"
# The page "Diagnoza" shows a diagnosis, which reads the connection settings.
cp "$build/polaczenie.ini" "$installed/"
tool="$installed/LaczIb"
mkdir -p "$out"
status=0
for dpi in ${DPIS:-96 144}; do
  scale=$(awk "BEGIN { print $dpi / 96 }")
  for page in ${PAGES:-0 1 2}; do
    case $page in 0) name=testuj ;; 1) name=ping ;; *) name=diagnoza ;; esac
    png="$out/$name-${dpi}dpi.png"
    echo "== $png"
    # xvfb-run waits for the server and stops it again; -a picks a free display.
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8 \
      xvfb-run -a -s "-screen 0 2400x1600x24 -dpi 96" "$tool" "$page" "$png" || status=$?
  done
done
exit $status
