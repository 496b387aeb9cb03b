#!/usr/bin/env bash
# Everything of the Windows build that runs here, under wine: the portable tests through CTest,
# a running lockgate.exe driven over TCP, the service by hand, and the installer.
#   scripts/test-windows.sh [BUILD_DIR]        (default: build-windows; built by build-windows.sh)
# The Linux build's lockctl (build/bin/lockctl) plays the PMS on the FIAS link.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build-windows}" && pwd)"
# As a Windows set to Chinese (Simplified, China): its ANSI code page, that of the logs, is GBK.
export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_CN.UTF-8
# One wine server for the whole run, instead of one started and left for every test process (and
# holding that test's output open, so that CTest would wait for it).
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
# and the system's own processes (services, devices) with it, which would hold it open as well
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)"
python3 scripts/windows_acceptance.py "$BUILD/bin" build/bin/lockctl
# the system's Python, which has Debian's python3-jsonschema
/usr/bin/python3 tests/roomkeys/answers_schema.py "$BUILD/bin"
scripts/test-windows-service.sh "$BUILD/bin"
scripts/test-windows-installer.sh "$BUILD"
