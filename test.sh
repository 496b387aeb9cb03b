#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
# The PostgreSQL cases run against a private cluster started for the run.
scripts/test-postgres.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
