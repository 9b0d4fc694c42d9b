#!/usr/bin/env bash
# The Debian package end to end: builds it from the build in $BUILD_DIR (as
# it stands), runs lintian (no errors allowed), installs it with apt, checks
# its files, modes and dependencies, starts the installed command offscreen,
# and purges it again. Needs root; exits 77 (skipped) otherwise. Run by ctest
# as the case deb_package; runs of it on one machine take turns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi

exec 9>/run/lock/laczib-deb-test.lock
flock -w 600 9 || { echo "FAIL: another package test holds the lock" >&2; exit 1; }

if dpkg-query -W -f='${Status}' laczib 2>/dev/null | grep -q "installed"; then
  echo "FAIL: laczib is already installed on this machine; this test will not replace it" >&2
  exit 1
fi

work=$(mktemp -d /tmp/laczib-debtest.XXXXXX)
pid=""
had_group=0
getent group laczib >/dev/null && had_group=1
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' laczib 2>/dev/null | grep -q "installed"; then
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge laczib >/dev/null
  fi
  if [ "$had_group" = 0 ] && getent group laczib >/dev/null; then delgroup --quiet laczib; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

deb=$(NO_BUILD=1 "$root/scripts/build-deb.sh" "$work")
echo "built $(basename "$deb")"
case "$(basename "$deb")" in laczib_*_amd64.deb) ;; *) echo "FAIL: package name $deb" >&2; exit 1 ;; esac

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; echo "FAIL: lintian reports errors"; exit 1; }
grep -v 'running with root privileges' "$work/lintian.txt" || true
echo "PASS: lintian reports no errors"

DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; exit 1; }

deps=$(dpkg-query -W -f='${Depends}' laczib)
for d in libqt6widgets6 libfbclient2 qt6-translations-l10n; do
  check "depends on $d" grep -qE "(^|, )$d( |,|$)" <<<"$deps"
done
check "command on the PATH runs the program in its own folder" \
  test "$(readlink -f "$(command -v laczib)")" = /usr/lib/laczib/LaczIb
check "polaczenie.ini beside the program is the one in /etc" \
  test "$(readlink -f /usr/lib/laczib/polaczenie.ini)" = /etc/laczib/polaczenie.ini
check "polaczenie.ini: mode 640, owner root, group laczib" \
  test "$(stat -c '%a %U %G' /etc/laczib/polaczenie.ini)" = "640 root laczib"
check "polaczenie.ini is a conffile" grep -q /etc/laczib/polaczenie.ini /var/lib/dpkg/info/laczib.conffiles
check "program: mode 755" test "$(stat -c '%a %U' /usr/lib/laczib/LaczIb)" = "755 root"
desktop=/usr/share/applications/laczib.desktop
check "desktop entry: Polish name" grep -qx 'Name=Test połączenia z bazą Firebird' "$desktop"
check "desktop entry: command" grep -qx 'Exec=laczib' "$desktop"
check "desktop entry: icon installed" \
  bash -c "grep -qx 'Icon=laczib' $desktop && test -s /usr/share/icons/hicolor/48x48/apps/laczib.png"

# The installed command, offscreen, with a fresh home and a Polish locale:
# once its window has been created it has made its data folder, and by then
# Qt's Polish catalogue from the translations package is loaded.
home=$work/home
mkdir -p "$home"
env -i PATH=/usr/bin:/bin HOME="$home" LANG=pl_PL.UTF-8 QT_QPA_PLATFORM=offscreen \
  laczib >"$work/run.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -d "$home/.config/TALVEN KD/Merido" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
check "installed command starts and makes its data folder" test -d "$home/.config/TALVEN KD/Merido"
check "installed command is still running" kill -0 "$pid"
check "runs the installed program" test "$(readlink "/proc/$pid/exe")" = /usr/lib/laczib/LaczIb
check "uses Qt's Polish catalogue" grep -q /usr/share/qt6/translations/qtbase_pl.qm "/proc/$pid/maps"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
cat "$work/run.txt"

DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge laczib >/dev/null
check "purged: nothing left in /usr/lib/laczib, /etc/laczib, /usr/bin/laczib" \
  bash -c '! test -e /usr/lib/laczib && ! test -e /etc/laczib && ! test -L /usr/bin/laczib'
check "purged: no status override left" bash -c '! dpkg-statoverride --list /etc/laczib/polaczenie.ini >/dev/null'

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all package checks passed"
