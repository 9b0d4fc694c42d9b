#!/usr/bin/env bash
# Redraws the tool's icon: the PNGs of packaging/icon/ (scripts/app_icon.cpp)
# and the Windows icon packaging/icon/laczib.ico made of them. The results
# are kept in the repository, so builds need neither step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" imagemagick
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC "$root/scripts/app_icon.cpp" -o "$tmp/app_icon" $(pkg-config --cflags --libs Qt6Gui)
"$tmp/app_icon" "$root/packaging/icon"
i="$root/packaging/icon/laczib"
convert "$i-16.png" "$i-24.png" "$i-32.png" "$i-48.png" "$i-64.png" "$i-256.png" "$i.ico"
