#!/usr/bin/env bash
# Cross-builds the tool for 64-bit Windows with Debian's MinGW-w64 and packs
# LaczIb-<version>-win64.zip.
#
#   scripts/build-windows.sh [qt|app|all]      (default: all)
#
# qt:  builds, once, the small Qt the program needs (Core, Gui, Widgets,
#      Network, Test, the Windows platform plugin) from Debian's own source
#      package of Qt, into $LACZIB_CACHE/qt-mingw (default
#      ~/.cache/laczib/qt-mingw). Later runs find it there and skip this step.
#      About 25 minutes on two quiet cores, up to an hour on a busy machine.
# app: builds LaczIb.exe into build-win/ (or $WIN_BUILD_DIR) with the same
#      CMake project and cmake/mingw-w64-x86_64.cmake, and packs the zip there.
#
# Runs as root on Debian 12 (installs what is missing); as another user the
# missing packages are listed. JOBS sets the build's parallelism (default 2),
# KEEP_QT_BUILD=1 keeps Qt's build folder (about 900 MB) after installing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step=${1:-all}
case "$step" in qt|app|all) ;; *) echo "usage: $0 [qt|app|all]" >&2; exit 2 ;; esac

cache=${LACZIB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/laczib}
qtroot=$cache/qt-mingw
qt=$qtroot/install
build=${WIN_BUILD_DIR:-$root/build-win}
jobs=${JOBS:-2}
mingw=x86_64-w64-mingw32

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools zip

qt_is_built() { [ -f "$qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && [ -f "$qt/plugins/platforms/qwindows.dll" ]; }

# Debian's source package of the Qt the Linux build uses, fetched through a
# private apt configuration so that the machine's own sources stay as they are.
fetch_qt_source() {
  local apt="$qtroot/apt"
  rm -rf "$apt" && mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$qtroot/src"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/sources.list.d/src.sources"
  local opts=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq
  (cd "$qtroot/src" && apt-get "${opts[@]}" source -qq "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)")
  rm -rf "$apt"
}

build_qt() {
  qt_is_built && { echo "Qt for MinGW-w64: $qt"; return; }
  local src
  src=$(ls -d "$qtroot"/src/qt6-base-*/ 2>/dev/null | head -n1 || true)
  if [ -z "$src" ] || [ ! -x "$src/configure" ]; then
    fetch_qt_source
    src=$(ls -d "$qtroot"/src/qt6-base-*/ | head -n1)
  fi
  # With Direct2D off, the platform plugin still constructs the DirectWrite
  # font database that only the Direct2D part builds, and fails to link.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  # The installed Qt remembers the toolchain file's path: a copy of its own
  # in the cache keeps it valid whatever happens to this checkout.
  cp "$root/cmake/mingw-w64-x86_64.cmake" "$qtroot/toolchain.cmake"
  rm -rf "$qtroot/build" && mkdir -p "$qtroot/build"
  cd "$qtroot/build"
  # -no-feature-tabletevent: Debian's source package drops the Wintab headers
  # the plugin includes for tablets.
  "$src/configure" -prefix "$qt" -xplatform win32-g++ -device-option CROSS_COMPILE=$mingw- \
    -qt-host-path /usr -release -shared -nomake tests -nomake examples \
    -no-opengl -no-dbus -no-icu -no-glib -no-openssl -qt-zlib -qt-libpng -qt-libjpeg \
    -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
    -no-feature-sql -no-feature-concurrent -no-feature-xml -no-feature-printsupport \
    -no-feature-zstd -no-feature-vulkan -no-feature-tabletevent -no-feature-direct2d \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qtroot/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  nice -n 19 cmake --build . --parallel "$jobs"
  cmake --install .
  cd "$root"
  [ "${KEEP_QT_BUILD:-0}" = 1 ] || rm -rf "$qtroot/build"
  qt_is_built
  echo "Qt for MinGW-w64: $qt"
}

build_app() {
  qt_is_built || { echo "No Qt for MinGW-w64 in $qt: run $0 qt first." >&2; exit 1; }
  # Only the Firebird client's headers: the whole of /usr/include would bring
  # glibc's headers into a Windows build.
  mkdir -p "$build/fbinc/firebird"
  cp /usr/include/ibase.h /usr/include/iberror.h "$build/fbinc/"
  cp /usr/include/firebird/Interface.h /usr/include/firebird/IdlFbInterfaces.h "$build/fbinc/firebird/"
  "$qt/bin/qt-cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DFIREBIRD_INCLUDE_DIR="$build/fbinc" -DBUILD_TESTING=OFF >/dev/null
  nice -n 10 cmake --build "$build" --target LaczIb --parallel "$jobs"

  local version pack dir gcclib
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  pack=LaczIb-$version-win64
  dir=$build/pack/$pack
  rm -rf "$build/pack" && mkdir -p "$dir/platforms" "$dir/styles" "$dir/translations"
  cp "$build/LaczIb.exe" "$dir/"
  for m in Core Gui Widgets Network; do cp "$qt/bin/Qt6$m.dll" "$dir/"; done
  cp "$qt/plugins/platforms/qwindows.dll" "$dir/platforms/"
  cp "$qt/plugins/styles/"*.dll "$dir/styles/"
  gcclib=$(dirname "$($mingw-g++-posix -print-libgcc-file-name)")
  cp "$gcclib/libstdc++-6.dll" "$gcclib/libgcc_s_seh-1.dll" "/usr/$mingw/lib/libwinpthread-1.dll" "$dir/"
  # Qt's own Polish texts; the catalogues are the same files on every system.
  cp /usr/share/qt6/translations/qtbase_pl.qm "$dir/translations/"
  # Qt looks for its translations under its prefix: here, the program's folder.
  printf '[Paths]\r\nPrefix=.\r\nPlugins=.\r\nTranslations=translations\r\n' >"$dir/qt.conf"
  sed 's/$/\r/' "$root/config/polaczenie.ini" >"$dir/polaczenie.ini"
  sed 's/$/\r/' "$root/packaging/windows/CZYTAJ.txt" >"$dir/CZYTAJ.txt"
  find "$dir" -name '*.dll' -o -name '*.exe' | xargs $mingw-strip --strip-unneeded
  rm -f "$build/$pack.zip"
  (cd "$build/pack" && zip -qr9 "../$pack.zip" "$pack")
  echo "$build/$pack.zip"
}

case "$step" in
  qt) build_qt ;;
  app) build_app ;;
  all) build_qt; build_app ;;
esac
