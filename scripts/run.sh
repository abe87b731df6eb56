#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against the stand-in service on
# 127.0.0.1:8787 (the build's default service address).
#   scripts/run.sh [build-folder] [program arguments…]
# The stand-in runs with --demo-activity: Lina reads and answers each one-to-one message a
# second later, and Omar writes into the group with the running voice session every 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
# What follows the build folder goes to the program.
if [ "$#" -gt 0 ]; then shift; fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel --target korvane app korvane-devservice

"$build/bin/korvane-devservice" --port 8787 --demo-activity &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
sleep 0.5
"$build/bin/korvane" "$@"
