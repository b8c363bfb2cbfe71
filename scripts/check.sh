#!/usr/bin/env bash
# Everything a change must pass: installs what is missing, checks the formatting, builds with
# warnings as errors, and runs every test: Linux natively, under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer; the fuzz targets for a short while;
# memcheck; the benchmarks with tiny counts; the Windows build under Wine; and the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

echo "== formatting, and the order of includes"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
scripts/include-order.py

for preset in linux asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" -DPERFWATCH_WERROR=ON
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== fuzz"
scripts/fuzz.sh 20

echo "== valgrind"
scripts/valgrind.sh

echo "== benchmarks (smoke run)"
bench/run.sh --quick

echo "== windows"
# The page test under Wine compares with the native reader that the Linux build made above.
cmake --preset windows -DPERFWATCH_WERROR=ON \
  -DPERFWATCH_NATIVE_REPORT="$PWD/build/linux/perfwatch-report"
cmake --build --preset windows
scripts/wine-test.sh

echo "== packages"
scripts/package-test.sh

echo "check: formatting, the Linux build and tests (native, asan, tsan), fuzzing, valgrind, the" \
  "benchmarks' smoke run, the Windows build and tests under Wine, and the packages: all passed"
