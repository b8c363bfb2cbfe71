#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: a Wine prefix of their own, and a virtual X display,
# without which one Wine process cannot see another's windows.
# Usage: scripts/wine-test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
[ -f "$build/CTestTestfile.cmake" ] || { echo "wine-test: build the windows preset first" >&2; exit 2; }

export WINEPREFIX="$PWD/$build/wine-prefix"
mkdir -p "$WINEPREFIX"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Xvfb picks a free display number itself and reports it on the descriptor given.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "wine-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

# One server for all the test processes, kept up between them.
wineserver -k 2>/dev/null || true
wineserver --persistent=60
wineboot --init >/dev/null 2>&1 || true

ctest --preset windows "$@"
