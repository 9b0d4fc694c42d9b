#!/usr/bin/env bash
# Builds laczib_<version>_amd64.deb from the build in build/ (or $BUILD_DIR)
# through the project's install rules, into the folder given (default: the
# build folder). Prints the package's path.
#
#   scripts/build-deb.sh [OUTPUT_FOLDER]
#
# NO_BUILD=1 packs the build as it stands (the package test does, since
# ctest runs inside that build); otherwise scripts/build.sh runs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && mkdir -p "${BUILD_DIR:-build}" && cd "${BUILD_DIR:-build}" && pwd)
out=${1:-$build}
[ "${NO_BUILD:-0}" = 1 ] || "$root/scripts/build.sh" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "No project version in $build/CMakeCache.txt" >&2; exit 1; }
changelog_version=$(sed -n '1s/^laczib (\([^)]*\)).*/\1/p' "$root/packaging/debian/changelog")
if [ "$changelog_version" != "$version" ]; then
  echo "packaging/debian/changelog names $changelog_version, the project is $version: add an entry." >&2
  exit 1
fi

work=$(mktemp -d /tmp/laczib-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
pkg=$work/pkg
DESTDIR=$pkg cmake --install "$build" --prefix /usr --strip >/dev/null

# Debian keeps what an administrator edits under /etc, where upgrades leave
# it alone; the program still finds it beside itself through a link.
mkdir -p "$pkg/etc/laczib"
mv "$pkg/usr/lib/laczib/polaczenie.ini" "$pkg/etc/laczib/polaczenie.ini"
ln -s /etc/laczib/polaczenie.ini "$pkg/usr/lib/laczib/polaczenie.ini"

doc=$pkg/usr/share/doc/laczib
install -d "$doc" "$pkg/usr/share/man/man1"
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
gzip -9n <"$root/packaging/debian/changelog" >"$doc/changelog.gz"
gzip -9n <"$root/packaging/laczib.1" >"$pkg/usr/share/man/man1/laczib.1.gz"

# Library dependencies as dpkg-shlibdeps finds them; it wants a source
# package's control file to read.
mkdir -p "$work/src/debian"
printf 'Source: laczib\n\nPackage: laczib\nArchitecture: amd64\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$pkg/usr/lib/laczib/LaczIb" 2>/dev/null \
         | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

install -d "$pkg/DEBIAN"
size=$(du -k -s --apparent-size --exclude=DEBIAN "$pkg" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@SHLIBS@/$shlibs/" \
    "$root/packaging/debian/control.in" >"$pkg/DEBIAN/control"
install -m 755 "$root/packaging/debian/postinst" "$root/packaging/debian/postrm" "$pkg/DEBIAN/"
echo /etc/laczib/polaczenie.ini >"$pkg/DEBIAN/conffiles"
(cd "$pkg" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$pkg/DEBIAN/md5sums"

# Modes as packaged, whatever the umask of the build was.
find "$pkg" -path "$pkg/DEBIAN" -prune -o -type d -exec chmod 755 {} +
find "$pkg/usr/share" -type f -exec chmod 644 {} +
chmod 755 "$pkg/usr/lib/laczib/LaczIb"
chmod 640 "$pkg/etc/laczib/polaczenie.ini"

mkdir -p "$out"
deb=$out/laczib_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
