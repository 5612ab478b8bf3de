#!/usr/bin/env bash
# Builds the user-mode deliverables as Windows modules with mingw-w64 (x86-64
# and 32-bit x86) and the driver as a 32-bit x86 kernel image, checks the
# image's form (there is no Windows kernel here to load it), and checks the
# user-mode modules under Wine, in a fresh Wine prefix below the build tree:
#   0. SorvineCam.sys is a native i386 image whose entry is DriverEntry, that
#      exports nothing and imports only from the kernel, the HAL, the Kernel
#      Streaming class driver and the USB driver interface, and that has no
#      section both writable and executable, nor any dynamic initialiser;
#   1. Wine starts and registers a trivial module of ours;
#   2. the decoder registers, Wine's filter mapper finds it, and Wine's graph
#      decodes our test frames byte for byte as the Linux build does; it
#      unregisters again;
#   3. the plug-in loads and hands out its class objects;
#   4. the picture-control page on Linux over our stand-ins, the proxy, the
#      real driver and a simulated camera, its camera requests recorded; then
#      under Xvfb the same page in Wine over a filter that replays them: the
#      dialogs' controls must be the same on both sides, and each side draws
#      the pages for a person to compare.
# The Linux programs of these checks come from the main build (preset
# default, module windows), which `bash run.sh test` has built already; any
# step that fails fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/windows
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

step() { printf '\n== %s (at %ds)\n' "$*" "$SECONDS"; }
fail() { printf 'windows: %s\n' "$*" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# configure <name> <toolchain> [targets...]: all when none named.
configure() {
  local name=$1 toolchain=$2 targets=()
  shift 2
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake -S windows -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/windows/cmake/toolchain-$toolchain.cmake" >/dev/null
  cmake --build "$out/$name" -j "$jobs" "${targets[@]}"
}

step "build: Linux side (the decoder's expected output, the page recorder) in build/default"
cmake --preset default >/dev/null
cmake --build --preset default --target sv_decoder_expected sv_page_record
host=$root/build/default/bin
step "build: Windows x86-64"
configure x86_64 x86_64
# Only the module: Wine here runs 64-bit code, so the 32-bit build is checked
# by building it.
step "build: Windows 32-bit x86 (the plug-in and the driver as they ship)"
configure i686 i686 SorvinePrp SorvineCam

# check_driver_image <image>: the image's form, from its PE headers.
check_driver_image() {
  local image=$1 objdump=i686-w64-mingw32-objdump headers sections
  headers=$("$objdump" -p "$image") || fail "$objdump cannot read $image"
  sections=$("$objdump" -h "$image")
  grep -q 'file format pei-i386$' <<<"$headers" || fail "$image is not a 32-bit x86 PE image"
  grep -Eq '^Subsystem[[:space:]]+00000001' <<<"$headers" || fail "$image is not a native (kernel-mode) image"
  # The entry point is DriverEntry: the link map gives its address.
  local base entry driver_entry
  base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$headers")
  entry=$(awk '$1 == "AddressOfEntryPoint" { print $2 }' <<<"$headers")
  driver_entry=$(awk '$2 == "DriverEntry@8" || $2 == "_DriverEntry@8" { print $1; exit }' "$image.map")
  [ -n "$driver_entry" ] || fail "DriverEntry is missing from $image's link map"
  [ $((0x$base + 0x$entry)) -eq $((driver_entry)) ] || fail "$image's entry point is not DriverEntry"
  # No exports: the entry point is all the kernel needs.
  local exported
  exported=$(awk '/\[Name Pointer\/Ordinal\] Table/ { print $NF }' <<<"$headers")
  [ -z "$exported" ] || [ $((0x$exported)) -eq 0 ] || fail "$image exports $((0x$exported)) names"
  # Imports from the kernel's own modules only: no C or C++ runtime.
  local dll bad=0
  while read -r dll; do
    case "${dll,,}" in
      ntoskrnl.exe | hal.dll | ks.sys | usbd.sys) echo "imports from $dll" ;;
      *) echo "windows: $image imports from $dll" >&2; bad=1 ;;
    esac
  done < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")
  [ $bad -eq 0 ] || fail "$image imports from a module that is not the kernel's"
  # A section that can be written must not be run, and the other way round.
  local wx
  wx=$(awk '/^ *[0-9]+ / { name = $2; next } /CODE/ && !/READONLY/ { print name }' <<<"$sections")
  [ -z "$wx" ] || fail "$image has writable code sections: $wx"
  # No dynamic initialisers: nothing runs a kernel image's constructors, so
  # a descriptor or table that needs one would stay zero. The linker folds
  # .ctors into .text behind a -1 head and a 0 tail, so besides the image's
  # section names the link map must show no constructor or destructor input
  # section and nothing between the two ends of the lists.
  local init ctor_list dtor_list
  init=$(awk '/^ *[0-9]+ / { print $2 }' <<<"$sections" | grep -E '^\.(ctors|dtors|init_array|fini_array|CRT)' || true)
  [ -z "$init" ] || fail "$image has initialiser sections: $init"
  init=$(awk '$1 ~ /^\.(ctors|dtors|init_array|fini_array|CRT\$X[CIPT])/ && NF >= 4 && $3 ~ /^0x/ && $3 !~ /^0x0+$/ { print $1 " " $4 }' \
    "$image.map")
  [ -z "$init" ] || fail "$image has dynamic initialisers (run by nothing in the kernel): $(tr '\n' ' ' <<<"$init")"
  ctor_list=$(awk '$2 == "___CTOR_LIST__" { print $1; exit }' "$image.map")
  dtor_list=$(awk '$2 == "___DTOR_LIST__" { print $1; exit }' "$image.map")
  [ -z "$ctor_list" ] || [ $((dtor_list - ctor_list)) -eq 8 ] \
    || fail "$image's constructor list is not empty ($((dtor_list - ctor_list)) bytes)"
  # The class driver calls its callbacks __stdcall: every routine the device
  # and pin dispatch tables and the filter's routines name must pop its
  # arguments (ret $N), not leave them to the caller as __cdecl would.
  local table count word routine ret checked=0
  while read -r table count; do
    local at
    at=$(awk -v s="$table" '$2 == s { print $1; exit }' "$image.map")
    [ -n "$at" ] || fail "$table is missing from $image's link map"
    while read -r word; do
      routine=$((0x${word:6:2}${word:4:2}${word:2:2}${word:0:2}))
      # Code pointers only: the tables also hold data pointers and counts.
      "$objdump" -d --start-address=$routine --stop-address=$((routine + 1)) "$image" | grep -q '^ *[0-9a-f]*:' \
        || continue
      ret=$("$objdump" -d --start-address=$routine --stop-address=$((routine + 8192)) "$image" \
        | grep -m1 -P '\tret' | sed 's/.*\t//') || true
      [[ $ret == ret*'$'* ]] || fail "$table names a routine at $(printf '%#x' $routine) that is not __stdcall (it ends with '$ret')"
      checked=$((checked + 1))
    done < <("$objdump" -s --start-address=$((at)) --stop-address=$((at + 4 * count)) "$image" \
      | awk '/^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, ""); sub(/  .*/, ""); n = split($0, w, " "); for (i = 1; i <= n; i++) print w[i] }')
  done <<'TABLES'
DeviceDispatch 14
CapturePinDispatch 10
CameraFilterRoutines 13
TABLES
  [ $checked -ge 15 ] || fail "only $checked dispatch routines found in $image's tables"
  echo "$image: i386, native, entry DriverEntry, no exports, kernel imports only, no writable code, no initialisers, $checked callbacks __stdcall"
}

step "check: the driver image"
check_driver_image "$out/i686/SorvineCam.sys"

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

step "wine: the decoder in Wine's DirectShow graph"
expected=$out/decoder-expected
rm -rf "$expected"
"$host/sv-decoder-expected" "$expected"
dec=$(winpath "$x64/SorvineDec.dll")
wine_run 60 regsvr32 /s "$dec" || fail "regsvr32 could not register SorvineDec.dll"
wine_run 300 "$x64/sv-decoder-wine.exe" decode "$(winpath "$expected")" || fail "the decoder check under Wine failed"
wine_run 60 regsvr32 /s /u "$dec" || fail "regsvr32 could not unregister SorvineDec.dll"
wine_run 60 "$x64/sv-decoder-wine.exe" gone || fail "SorvineDec is still registered after unregistration"

step "wine: SorvinePrp loaded as the proxy loads it (x86-64; this Wine runs no 32-bit code)"
wine_run 60 "$x64/sv-prp-wine.exe" "$(winpath "$x64/SorvinePrp.dll")" || fail "the plug-in check under Wine failed"

# The headless part ends here: the drawing part gets a server of its own.
timeout 60 wineserver -k || true

step "Linux: the picture-control page over our stand-ins, its camera requests recorded"
pages=$out/page
rm -rf "$pages"
mkdir -p "$pages"
"$host/sv-page-record" "$pages" || fail "the page check on Linux failed"

step "wine under Xvfb: the picture-control page over the recording"
# Wine draws the windows' frames itself: Xvfb runs no window manager.
wine_run 60 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null \
  || fail "Wine's display settings could not be written"
timeout 60 wineserver -k || true
# The server goes before the display does, so that Wine's processes end
# quietly.
timeout --kill-after=10 300 xvfb-run -a -s "-screen 0 1024x768x24" \
  sh -c 'wine "$@"; status=$?; wineserver -k; exit $status' sh \
  "$x64/sv-page-host.exe" "$(winpath "$x64/SorvinePrp.dll")" "$(winpath "$pages")" \
  || fail "the page check under Wine failed"
for bmp in "$pages"/*.bmp; do
  convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
done
for name in full light; do
  diff -u "$pages/$name-standin.txt" "$pages/$name-wine.txt" \
    || fail "the $name page's controls differ between Wine and our stand-in (above: - stand-in, + Wine)"
  echo "the $name page's controls are the same under Wine and our stand-in"
done
echo "the pages as drawn, Wine's beside the stand-in's:"
ls "$pages"/*.png

timeout 60 wineserver -k || true
step "windows: done"
