#!/usr/bin/env bash
# How long a CI check takes with --record: a test child that leaks TIMES the least growth that
# counts over a two-minute plan (perfwatch -time 500 -repeat 240), recorded with
# perfwatch-report --record --check, which stops the recorder once the answer is certain.
# Prints the wall time, the exit code and the JSON's decided_s; the goal is under a minute for
# ten times the least growth.
# Usage: bench/record-check.sh [TIMES]      (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
times=${1:-10}

cmake --preset linux >/dev/null
cmake --build --preset linux --target perfwatch perfwatch-report perfwatch-test-child >/dev/null
bin=$PWD/build/linux

work=$(mktemp -d)
child=
cleanup() {
  [ -z "$child" ] || kill "$child" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The child holds 4 MiB on one thread, so that its private bytes stay under 20 MiB and the least
# growth is the 1 MiB floor: TIMES MiB over the planned span of 119.5 s, 1 MiB at a time.
name=perfwatch-test-check-$$
every_ms=$((119500 / times))
mkfifo "$work/commands"
(exec -a "/any/dir/$name" "$bin/perfwatch-test-child" 1 4 <"$work/commands" >"$work/answers") &
child=$!
exec 3>"$work/commands"
echo "leak 1 $every_ms" >&3
sleep 0.5

cd "$work"
start=$(date +%s.%N)
code=0
"$bin/perfwatch-report" --record "-proc $name -time 500 -repeat 240" --check \
  --export-json check.json >/dev/null || code=$?
end=$(date +%s.%N)
exec 3>&-
decided=$(python3 -c 'import json,sys; r=json.load(open("check.json"))["runs"][0]; print(r["decided_s"], r["verdict"], r["evidence"])')
awk -v s="$start" -v e="$end" -v t="$times" -v c="$code" -v d="$decided" 'BEGIN {
  printf "a leak of %s times the least growth: answered after %.1f s of the planned 119.5 s, exit code %s (decided_s, verdict, evidence: %s)\n", t, e - s, c, d }'
