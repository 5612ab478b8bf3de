#!/usr/bin/env bash
# Set-up, build and run. `bash run.sh demo` builds and runs the main job on the
# simulated camera; `bash run.sh test` builds and runs every test.
# Missing packages are installed with apt-get when run as root; otherwise the
# script says what to install.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build ccache g++ googletest libgtest-dev libgmock-dev libbenchmark-dev binutils libpng-dev binutils-mingw-w64-x86-64)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# Compiler cache: a rebuild, or a build in a second clone of the same tree,
# compiles only what changed. Paths below the tree are hashed relative to it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build() {
  local preset=$1
  cmake --preset "$preset" "${launcher[@]}" >/dev/null
  cmake --build --preset "$preset"
}

jobs=$(nproc)

case "${1:-}" in
  demo)
    install_missing
    build default
    # The simulated machine's state (registry, profiles) lives beside the
    # tools, in build/default/machine, unless SV_WINDOWS_ROOT names another
    # folder; the installer makes it.
    # Registers the decoder and the plug-in, and the platform's DirectShow
    # runtime and proxy where the machine lacks them; an installed machine
    # stays as it is.
    build/default/bin/sorvine-install
    # Streams a simulated camera through the driver, the proxy and the decoder
    # and writes the decoded frames as PNG pictures; any further arguments go
    # to the tool (--list, --camera, --size, --rate, --frames, --format,
    # --set, --out). The tool's own defaults are the demo's (camera 13200000,
    # 640x480, ten frames); the pictures go to build/demo unless --out names
    # another folder (--list and --help write none).
    out=(--out build/demo)
    for arg in "${@:2}"; do
      case $arg in --out|--list|--help|-h) out=() ;; esac
    done
    build/default/bin/sorvine-capture "${out[@]}" "${@:2}"
    ;;
  test)
    install_missing
    build default
    ctest --preset default -j "$jobs"
    ;;
  asan|tsan)
    install_missing
    build "$1"
    ctest --preset "$1" -j "$jobs"
    ;;
  windows)
    # The driver and the user-mode modules cross-built for Windows with
    # mingw-w64 (mingw-w64-i686-dev: the kernel headers and import libraries
    # of the driver's image), the driver's image checked and the user-mode
    # modules checked in Wine's DirectShow runtime; see windows/check.sh.
    # xvfb-run needs xauth, and Wine draws its dialogs in its own fonts: both
    # are only recommended by the packages that use them.
    packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev wine64 fonts-wine xvfb xauth imagemagick)
    install_missing
    bash windows/check.sh
    ;;
  *)
    echo "usage: bash run.sh demo|test|asan|tsan|windows" >&2
    exit 2
    ;;
esac
