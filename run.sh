#!/usr/bin/env bash
# Installs what is missing, builds, and starts lockgate: the window when DISPLAY is set,
# headless otherwise. Extra arguments go to lockgate.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
if [ -n "${DISPLAY:-}" ]; then
  echo "lockgate starts; the encoder demo window is build/bin/lockdemo"
  exec build/bin/lockgate "$@"
else
  exec build/bin/lockgate --headless "$@"
fi
