#!/usr/bin/env bash
# Makes the pictures of the operator's window and dialogs in docs/: builds, then runs
# lockgate_screenshots on a virtual display (Xvfb) with the CJK font the window's texts need; then
# the web console's pages, from its browser test (headless chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lockgate_screenshots lockgate lockctl
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/tools/lockgate_screenshots docs
python3 tests/web/console_browser.py --bin build/bin --screenshots docs
