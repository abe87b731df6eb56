#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a fixed time each, all at once, from the seeds in
# fuzz/corpus/. New inputs go to a scratch folder, never into the repository's seeds; a finding
# is kept in the build's fuzz-findings/ folder and fails the run.
#   scripts/fuzz.sh [build-folder] [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(cd "${1:-build-sanitize}" && pwd)
seconds="${2:-20}"

scratch=$(mktemp -d /tmp/korvane-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
findings="$build/fuzz-findings"
mkdir -p "$findings"

# Leaks are looked for by the test suite; here a leak would only stop a target early.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

pids=()
names=()
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  unit=${name#fuzz_}
  mkdir -p "$scratch/$unit" "$source/fuzz/corpus/$unit"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
           -artifact_prefix="$findings/$unit-")
  [ -f "$source/fuzz/dict/$unit.dict" ] && options+=(-dict="$source/fuzz/dict/$unit.dict")
  "$target" "${options[@]}" "$scratch/$unit" "$source/fuzz/corpus/$unit" >"$scratch/$unit.log" 2>&1 &
  pids+=($!)
  names+=("$unit")
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/${names[$i]}.log" | grep -o '[0-9]*$' || true)
    echo "fuzz ${names[$i]}: clean, ${runs:-?} inputs in ${seconds} s"
  else
    status=1
    echo "fuzz ${names[$i]}: FINDING (input kept in $findings)"
    tail -n 60 "$scratch/${names[$i]}.log"
  fi
done
exit $status
