#!/usr/bin/env bash
# Type-checks the tool's code for Windows with the MinGW-w64 cross compiler
# against Debian's Qt 6 headers (nothing is linked or run). A developer
# check, not part of the build or the tests: it installs the compiler when
# missing and needs a Linux build in build/ for the generated ui header.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh g++-mingw-w64-x86-64
./scripts/build.sh >/dev/null

# Only the Firebird headers from /usr/include: all of it would bring glibc's.
fbinc=$(mktemp -d)
trap 'rm -rf "$fbinc"' EXIT
ln -s /usr/include/ibase.h /usr/include/iberror.h "$fbinc/"
mkdir "$fbinc/firebird"
ln -s /usr/include/firebird/Interface.h /usr/include/firebird/IdlFbInterfaces.h "$fbinc/firebird/"

q=/usr/include/x86_64-linux-gnu/qt6
mapfile -t warnings < <(grep '^-' cmake/warnings.txt)
rc=0
for f in app/*.cpp core/*/*.cpp gui/*/*.cpp bench/*.cpp bench/support/*.cpp; do
  # -Wno-attributes: Qt's headers redeclare their functions without dllimport.
  # The POSIX thread model, as Windows builds use: GCC 12's win32 model
  # has no std::thread.
  if x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -DUNICODE -D_UNICODE \
      -DQT_CORE_LIB -DQT_GUI_LIB -DQT_NETWORK_LIB -DQT_WIDGETS_LIB -DQT_NO_DEBUG \
      "${warnings[@]}" -Wno-attributes \
      -I. -Ibench -Itests -I"${BUILD_DIR:-build}/gui/laczib_gui_autogen/include" -isystem "$fbinc" \
      -isystem $q -isystem $q/QtCore -isystem $q/QtGui -isystem $q/QtWidgets -isystem $q/QtNetwork -isystem $q/QtTest \
      -isystem /usr/lib/x86_64-linux-gnu/qt6/mkspecs/win32-g++ "$f"; then
    echo "ok    $f"
  else
    echo "FAIL  $f"
    rc=1
  fi
done
exit $rc
