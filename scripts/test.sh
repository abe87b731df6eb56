#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest; then the Linux
# suite again in a checking build (clang, AddressSanitizer and UBSan) and every fuzz target for a
# short, fixed time.
#   scripts/test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --parallel
cd "$build"
bash ../scripts/with-test-session.sh ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# The Windows host: cross-compiled with mingw-w64, its tests run under Wine (one at a time, in a
# Wine prefix made fresh by the run itself).
cd "$OLDPWD"
win32_build="${build}-win32"
cmake -S src/host/win32 -B "$win32_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/src/host/win32/mingw-w64-posix.cmake"
cmake --build "$win32_build" --parallel
cd "$win32_build"
bash ../scripts/with-test-session.sh ctest --output-on-failure --timeout 600

# The checking build: the Linux suite under AddressSanitizer and UBSan (stopping at the first
# undefined behaviour; leaks are reported at each test's exit), then each fuzz target for 20 s
# from its seeds, as a regression check.
cd "$OLDPWD"
sanitize_build="${build}-sanitize"
cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKORVANE_FUZZ=ON
cmake --build "$sanitize_build" --parallel
cd "$sanitize_build"
# The leak checker's own thread-stopping tracer now and then crashes at a test's exit while
# threads are still ending (a crash of the checker, with no finding), so a failed test runs once
# more; one that fails twice fails the run, and every report stays in the log.
UBSAN_OPTIONS=print_stacktrace=1 bash ../scripts/with-test-session.sh \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --repeat until-pass:2
cd "$OLDPWD"
bash scripts/fuzz.sh "$sanitize_build" 20
