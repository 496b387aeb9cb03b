#!/usr/bin/env bash
# Cross-builds lockgate for 64-bit Windows into build-windows/bin/: lockgate.exe, lockctl.exe,
# HotelLock.dll, Db/EncodeMsg.ini, Setup.ini and an empty Client.db, with the tests beside them.
#   scripts/build-windows.sh [BUILD_DIR]        (default: build-windows)
# Installs the toolchain (scripts/install-deps.sh), builds the libraries from Debian's sources
# once into BUILD_DIR/deps (LOCKGATE_WINDOWS_DEPS names another, ready-built prefix), and makes a
# wine prefix of the build's own (BUILD_DIR/wine) for the build's tools and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-windows}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
DEPS="${LOCKGATE_WINDOWS_DEPS:-$BUILD/deps}"

scripts/install-deps.sh
[ -f "$DEPS/READY" ] || scripts/windows-deps.sh "$DEPS"

# A prefix made once, before anything runs in it in parallel.
export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

# One wine server for the build's own tools, started here so that none is started by a build step:
# it would hold that step's output open, and the build would wait for it.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
# and the system's own processes (services, devices) with it, which would hold it open as well
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DLOCKGATE_WINDOWS_DEPS="$DEPS" >/dev/null
cmake --build "$BUILD" --parallel "${JOBS:-$(nproc)}"
