#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
#   scripts/test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --parallel
cd "$build"
bash ../scripts/with-test-session.sh ctest --output-on-failure --parallel "$(nproc)" --timeout 600
