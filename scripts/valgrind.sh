#!/usr/bin/env bash
# memcheck on one whole run of perfwatch and on the Linux test binary, from a dynamically linked
# build (memcheck cannot follow malloc in a static binary). Fails on any error or definite leak.
# What is still held at exit is what the run leaves to the system when it ends the process:
# the sampler's query, the log and the threads.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset valgrind >/dev/null
# Only what memcheck runs: the reader and its tests are not built here.
cmake --build --preset valgrind --target perfwatch perfwatch_tests
memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
          --show-leak-kinds=definite)

echo "== memcheck: a whole run"
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
(cd "$run_dir" && "${memcheck[@]}" "$OLDPWD/build/valgrind/perfwatch" \
  -proc "$(cat /proc/$$/comm)" -time 100 -repeat 5 -text valgrind)
cat "$run_dir/performance.csv"

echo "== memcheck: the test binary"
# The soak run only waits on perfwatch, which memcheck does not follow; so do the tests that hold
# perfwatch in a system call with strace, whose start of perfwatch now and then stalls for many
# seconds when the test binary runs under memcheck.
"${memcheck[@]}" build/valgrind/perfwatch_tests --gtest_brief=1 \
  --gtest_filter=-*Soak*:*RunThatLosesTheCreation*:*NewFileNeverExists*:*ReportsLate*
