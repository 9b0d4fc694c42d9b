#!/usr/bin/env bash
# Runs the Windows build under Wine on a virtual X screen, in a Wine prefix
# of its own that it throws away afterwards:
#   1. LaczIb.exe from the zip starts and shows its window (the X server
#      lists it); screenshots of it on a Wine desktop (with title bars) go to
#      $SCREENSHOT (default docs/screenshots/wine-ping.png, Qt's FreeType
#      font engine) and the same name with -gdi (Qt's default engine);
#   2. "Zapisz ścieżkę do bazy" writes merido.ini into the prefix's roaming
#      application-data folder (tst_wine.exe savePath), and Windows' own
#      GetPrivateProfileStringW (profile_check.exe) reads the same path back,
#      Polish letters included;
#   3. a new process loads that path at start (loadPath);
#   4. the ping page pings 127.0.0.1 through the system's ICMP service and
#      writes the five lines (pingLoopback);
#   5. on a Polish system Qt's Polish catalogue shipped in the zip is loaded
#      (polishCatalogue);
#   6. with no client library, "Połącz" names both files it tried and the
#      tool runs on (connectWithoutClient).
# Builds what is missing first through scripts/build-windows.sh (the first
# build of Qt takes long). Runs as root on Debian 12 (Wine's ICMP echo needs
# root here). Not part of ./test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${WIN_BUILD_DIR:-$root/build-win}
shot=${SCREENSHOT:-$root/docs/screenshots/wine-ping.png}

./scripts/install-deps.sh wine64 wine xvfb xauth imagemagick x11-utils
./scripts/build-windows.sh all
nice -n 10 cmake --build "$build" --target tst_wine profile_check --parallel "${JOBS:-2}"
zip=$(ls "$build"/LaczIb-*-win64.zip)

work=$(mktemp -d /tmp/laczib-wine.XXXXXX)
xpid=""
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono or Gecko download prompts: the tool needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
start_xvfb 121 160 "$work/xvfb.log"
xpid=$XVFB_PID
display=$XVFB_DISPLAY
export DISPLAY=$display

wineboot --init >/dev/null 2>&1
wineserver -w
# What ships is what is tested: the program from the zip, with the test
# programs beside it, sharing its Qt.
# Unpacked where a user would put it, so the window (and its screenshot)
# shows the default path an installed copy shows.
programs="$WINEPREFIX/drive_c/Program Files"
mkdir -p "$programs"
(cd "$programs" && unzip -q "$zip")
mv "$programs"/LaczIb-*-win64 "$programs/LaczIb"
app="$programs/LaczIb"
cp "$build/tests/wine/tst_wine.exe" "$build/tests/wine/profile_check.exe" "$app/"
qt=$(sed -n 's/^Qt6_DIR:PATH=//p' "$build/CMakeCache.txt")
cp "$qt/../../../bin/Qt6Test.dll" "$app/"

failures=0
step() { echo "== $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

step "1. the program starts and shows its window"
# Straight on the X screen first: each Windows top-level window is an X
# window there, so the X server itself says whether it was shown.
(cd "$app" && exec wine LaczIb.exe >"$work/laczib.log" 2>&1) &
title="Vertilo do bazy InterBase/FireBird"
found=0
for _ in $(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then found=1; break; fi
  sleep 0.1
done
if [ "$found" = 1 ]; then pass "window \"$title\" shown"; else fail "no window \"$title\" within 30 s"; fi
wineserver -k
wineserver -w

# Then on a Wine desktop, which draws title bars, for the screenshots: each
# taken once two shots a second apart agree (painting done), at most 30
# tries. Under Wine, Qt's default (GDI) font engine leaves the text of line
# edits unpainted (see README, "Windows"): one shot shows that, the other is
# taken with Qt's FreeType engine, which paints them.
screenshot() { # output file, then the Qt platform to use (Qt's own option:
  # the Wine desktop does not hand QT_QPA_PLATFORM on to the program)
  local out=$1 platform=$2 prev="" i
  (cd "$app" && exec wine explorer /desktop=LaczIb,1100x760 LaczIb.exe -platform "$platform" \
     >"$work/explorer.log" 2>&1) &
  mkdir -p "$(dirname "$out")"
  rm -f "$work"/shot*.png
  for i in $(seq 1 30); do
    sleep 1
    import -window root "$work/shot$i.png"
    if [ -n "$prev" ] && [ "$(convert "$work/shot$i.png" -format '%k' info:)" -gt 10 ] \
       && compare -metric AE "$prev" "$work/shot$i.png" null: 2>/dev/null; then
      convert "$work/shot$i.png" -crop 1100x760+0+0 +repage "$out"
      break
    fi
    prev="$work/shot$i.png"
  done
  wineserver -k
  wineserver -w
  if [ -f "$out" ] && [ "$out" -nt "$work/explorer.log" ]; then echo "screenshot: $out"; else fail "no steady screenshot for $out"; fi
}
screenshot "${shot%.png}-gdi.png" windows
screenshot "$shot" windows:fontengine=freetype

run_suite() { # test function
  (cd "$app" && wine tst_wine.exe "$1" >"$work/$1.txt" 2>&1) && pass "$1" || { cat "$work/$1.txt"; fail "$1"; }
}

step "2. the path is saved into the roaming application-data folder"
run_suite savePath
user=$(id -un)
ini="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/TALVEN KD/Merido/merido.ini"
if [ -f "$ini" ]; then pass "merido.ini at ${ini#"$WINEPREFIX/"}"; else fail "no $ini"; fi
expected='192.168.0.11:C:\Bazy Łódź\Zażółć gęślą jaźń\ŚĆŹŻŃ.fb'
winini="C:\\users\\$user\\AppData\\Roaming\\TALVEN KD\\Merido\\merido.ini"
# The file has no byte-order mark, so the profile functions read it in the
# system's ANSI code page: 1250 on the Polish Windows of the suite's users,
# which a Polish locale gives Wine too.
got=$(cd "$app" && LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 wine profile_check.exe "$winini" BIBLIOTEKA PLIK) || true
if [ "$got" = "$expected" ]; then
  pass "GetPrivateProfileStringW reads back: $got"
else
  fail "GetPrivateProfileStringW read '$got', expected '$expected'"
fi

step "3. the saved path is loaded at the next start"
run_suite loadPath

step "4. ping 127.0.0.1 through the system's ICMP service"
run_suite pingLoopback

step "5. Qt's Polish catalogue on a Polish system"
(cd "$app" && LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 wine tst_wine.exe polishCatalogue >"$work/pl.txt" 2>&1) \
  && pass polishCatalogue || { cat "$work/pl.txt"; fail polishCatalogue; }

step "6. no client library"
[ -z "$(find "$WINEPREFIX/drive_c" -iname fbclient.dll -o -iname gds32.dll | head -n1)" ] \
  || fail "the prefix holds a Firebird client library; this step needs none"
run_suite connectWithoutClient

wineserver -k 2>/dev/null || true
if [ "$failures" = 0 ]; then echo "all Wine checks passed"; else echo "$failures Wine check(s) failed"; exit 1; fi
