#!/usr/bin/env bash
# Builds the user-mode deliverables as Windows modules with mingw-w64 (x86-64
# and 32-bit x86) and checks them under Wine, in a fresh Wine prefix below the
# build tree:
#   1. Wine starts and registers a trivial module of ours;
#   2. the decoder registers, Wine's filter mapper finds it, and Wine's graph
#      decodes our test frames byte for byte as the Linux build does; it
#      unregisters again;
#   3. the plug-in loads and hands out its class objects;
#   4. under Xvfb, the picture-control page drawn by Wine, beside our own
#      drawing of it.
# A step whose sources are not in this tree yet says so and is skipped; a step
# that is built and fails fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/windows
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'windows: %s\n' "$*" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# configure <name> [toolchain]
configure() {
  local name=$1 args=()
  [ $# -gt 1 ] && args=(-DCMAKE_TOOLCHAIN_FILE="$root/windows/cmake/toolchain-$2.cmake")
  cmake -S windows -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${args[@]}" >/dev/null
  cmake --build "$out/$name" -j "$jobs"
}

step "build: Linux side (expected decoder output)"
configure host
step "build: Windows x86-64"
configure x86_64 x86_64
step "build: Windows 32-bit x86"
configure i686 i686

# Wine: a fresh prefix for every run, no downloads, quiet, every call timed.
export WINEPREFIX=$out/wine-prefix
# No downloads of the .NET and HTML engines, and no sound drivers (there
# are no sound devices, and their probing only adds noise).
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv="
export WINEDEBUG=-all
export WINEARCH=win64
unset DISPLAY
rm -rf "$WINEPREFIX"
command -v wine >/dev/null || fail "wine is not installed (apt-get install wine64)"

# wine_run <seconds> <program> [args...]
wine_run() {
  local seconds=$1
  shift
  timeout --kill-after=10 "$seconds" wine "$@"
}
# Unix path -> the same file through Wine's Z: drive.
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

step "wine: new prefix in $WINEPREFIX"
if ! wine_run 180 wineboot --init; then
  fail "Wine cannot start (wineboot failed or timed out); see the messages above"
fi
timeout 60 wineserver -w || true

step "wine: register and unregister a trivial module"
x64=$out/x86_64
wine_run 60 regsvr32 /s "$(winpath "$x64/SvProbe.dll")" || fail "regsvr32 could not register SvProbe.dll"
wine_run 60 "$x64/sv-probe-check.exe" registered || fail "SvProbe.dll registered but its class key is missing"
wine_run 60 regsvr32 /s /u "$(winpath "$x64/SvProbe.dll")" || fail "regsvr32 could not unregister SvProbe.dll"
wine_run 60 "$x64/sv-probe-check.exe" gone || fail "SvProbe.dll unregistered but its class key stayed"

if [ -f "$x64/SorvineDec.dll" ]; then
  step "wine: the decoder in Wine's DirectShow graph"
  expected=$out/decoder-expected
  rm -rf "$expected"
  "$out/host/sv-decoder-expected" "$expected"
  dec=$(winpath "$x64/SorvineDec.dll")
  wine_run 60 regsvr32 /s "$dec" || fail "regsvr32 could not register SorvineDec.dll"
  wine_run 300 "$x64/sv-decoder-wine.exe" decode "$(winpath "$expected")" || fail "the decoder check under Wine failed"
  wine_run 60 regsvr32 /s /u "$dec" || fail "regsvr32 could not unregister SorvineDec.dll"
  wine_run 60 "$x64/sv-decoder-wine.exe" gone || fail "SorvineDec is still registered after unregistration"
else
  step "skipped: the decoder module is not in this tree yet"
fi

if [ -f "$x64/SorvinePrp.dll" ]; then
  [ -f "$out/i686/SorvinePrp.dll" ] || fail "SorvinePrp.dll was not built for 32-bit x86"
  step "wine: SorvinePrp loaded as the proxy loads it (x86-64; this Wine runs no 32-bit code)"
  wine_run 60 "$x64/sv-prp-wine.exe" "$(winpath "$x64/SorvinePrp.dll")" || fail "the plug-in check under Wine failed"
else
  step "skipped: the plug-in module is not in this tree yet"
fi

# The headless part ends here: the drawing part gets a server of its own.
timeout 60 wineserver -k || true

if [ -f "$x64/sv-page-host.exe" ]; then
  step "wine under Xvfb: the picture-control page"
  shots=$out/page-shots
  rm -rf "$shots"
  mkdir -p "$shots"
  timeout --kill-after=10 300 xvfb-run -a -s "-screen 0 1024x768x24" \
    wine "$x64/sv-page-host.exe" "$(winpath "$x64/SorvinePrp.dll")" "$(winpath "$shots")" \
    || fail "the page check under Wine failed"
  timeout 60 wineserver -k || true
  for bmp in "$shots"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
  ls "$shots"
else
  step "skipped: the page host needs the picture-control page, which is not in this tree yet"
fi

timeout 60 wineserver -k || true
step "windows: done"
