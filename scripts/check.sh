#!/usr/bin/env bash
# Everything a change must pass: installs what is missing, checks the formatting, builds Linux
# and Windows with warnings as errors, and runs every test (Windows under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

echo "== formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== linux"
cmake --preset linux -DPERFWATCH_WERROR=ON
cmake --build --preset linux
ctest --preset linux

echo "== windows"
cmake --preset windows -DPERFWATCH_WERROR=ON
cmake --build --preset windows
scripts/wine-test.sh
