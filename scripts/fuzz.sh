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
# The targets run side by side, each on a core of its own: they share nothing.
targets=()
pids=()
for seeds in fuzz/seeds/*/; do
  target=$(basename "$seeds")
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  "build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$target"- "$corpus" "$seeds" \
    >"build/fuzz/$target.log" 2>&1 &
  targets+=("$target")
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="build/fuzz/$target.log"
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== $target, ${seconds}s"
  grep -E '^stat::(number_of_executed_units|new_units_added)|property failed|^SUMMARY' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    echo "fuzz: $target failed; the input is in build/fuzz/findings" >&2
    failed=1
  fi
done
exit "$failed"
