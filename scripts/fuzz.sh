#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while on its seed corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
# New inputs that the fuzzer finds go into build/fuzz/corpus/<target>, which later runs build on;
# a crash or a failed property stops with the input in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for seeds in fuzz/seeds/*/; do
  target=$(basename "$seeds")
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target, ${seconds}s"
  log="build/fuzz/$target.log"
  status=0
  "build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$target"- "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)|property failed|^SUMMARY' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    echo "fuzz: $target failed; the input is in build/fuzz/findings" >&2
    exit 1
  fi
done
