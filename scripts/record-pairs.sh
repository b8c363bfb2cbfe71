#!/usr/bin/env bash
# Records the real before/after pairs that perfwatch-report's comparison (--compare --check) is
# tried on: HTTP servers in C, Python, Node and Java (testing/servers/) under load from wrk, each
# in three builds: the leak (every request keeps what it was given), the leak slowed down (every
# 4th request keeps it) and the fix (none does). Each run is a fresh server recorded for two
# minutes (perfwatch -time 500 -repeat 240) while wrk sends it 1 KiB bodies at a steady rate;
# the leak and the slowed leak get 4 runs each, the fix 8, so that two groups of 4 of one build
# can be compared. The Node server's fix and leak are also recorded for eight minutes
# (-time 1000 -repeat 480), longer than V8 takes to warm its heap. Several are recorded at once.
# The logs go to report/testdata/pairs/LANG-BUILD.csv, one run per recording, labelled
# "LANG BUILD K" (js-fix.csv: "js fix 1" to "js fix 8"). It takes about 20 minutes, and is not
# part of scripts/check.sh: the recorded logs are what the tests read.
# Usage: scripts/record-pairs.sh [-j JOBS] [LANG-BUILD...]
#   -j JOBS      recordings at once (default 16)
#   LANG-BUILD   record only these again (c-leak, js-fix, js-fix-long, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n 's/^# Usage: /usage: /p; s/^#   /  /p' "$0" >&2
  exit 2
}
jobs=16
if [ "${1:-}" = -j ]; then
  [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage
  jobs=$2
  shift 2
fi
case "${1:-}" in -*) usage ;; esac

# The builds: LANG-BUILD | KEEP | RUNS | INTERVAL MS | SAMPLES. KEEP is the server's keep=: 1
# keeps every request, 4 every 4th, 0 none.
builds=$(cat <<'EOF2'
c-leak       | 1 | 4 | 500  | 240
c-slow       | 4 | 4 | 500  | 240
c-fix        | 0 | 8 | 500  | 240
py-leak      | 1 | 4 | 500  | 240
py-slow      | 4 | 4 | 500  | 240
py-fix       | 0 | 8 | 500  | 240
js-leak      | 1 | 4 | 500  | 240
js-slow      | 4 | 4 | 500  | 240
js-fix       | 0 | 8 | 500  | 240
jv-leak      | 1 | 4 | 500  | 240
jv-slow      | 4 | 4 | 500  | 240
jv-fix       | 0 | 8 | 500  | 240
js-leak-long | 1 | 1 | 1000 | 480
js-fix-long  | 0 | 1 | 1000 | 480
EOF2
)
builds=$(sed 's/ *| */|/g; s/ *$//' <<<"$builds")
if [ $# -gt 0 ]; then
  for wanted in "$@"; do
    grep -q "^$wanted|" <<<"$builds" || { echo "record-pairs: no build named $wanted" >&2; exit 2; }
  done
  builds=$(grep -E "^($(IFS='|'; echo "$*"))\|" <<<"$builds")
fi

# The load of each language: wrk's connections and the pause on each between requests (ms), so
# that the leak keeps about 1 MiB/s: the C server keeps 16 KiB a request, the others about 1 KiB.
declare -A connections=([c]=4 [py]=8 [js]=8 [jv]=8) pause=([c]=40 [py]=10 [js]=20 [jv]=10)

scripts/install-deps.sh corpus
cmake --preset linux >/dev/null
cmake --build --preset linux --target perfwatch >/dev/null
perfwatch=$root/build/linux/perfwatch
out=$root/report/testdata/pairs

work=$(mktemp -d)
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local pids
  pids=$(jobs -p; cat "$work"/*/pids 2>/dev/null || true)
  # shellcheck disable=SC2086 # one PID a word
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/java" "$out"
cc -O2 -pthread -o "$work/bin/server" testing/servers/server.c
java=$(readlink -f "$(command -v java)")
"$java" -m jdk.compiler/com.sun.tools.javac.Main -d "$work/java" testing/servers/Server.java

# record NAME LANG KEEP PORT INTERVAL SAMPLES LABEL: starts the server under NAME, loads it with
# wrk and records it into $work/NAME/performance.csv; writes "ok" or what went wrong to
# $work/NAME/status.
record() {
  local name=$1 lang=$2 keep=$3 port=$4 interval=$5 samples=$6 label=$7
  local dir=$work/$name pid load status=ok
  local -a command
  mkdir -p "$dir"
  case $lang in
    c) ln -s "$work/bin/server" "$dir/$name" && command=("$dir/$name") ;;
    py) ln -s "$root/testing/servers/server.py" "$dir/$name" && command=("$dir/$name") ;;
    js) ln -s "$root/testing/servers/server.js" "$dir/$name" && command=("$dir/$name") ;;
    jv)
      ln -s "$java" "$dir/$name"
      command=("$dir/$name" -Xmx256m -Dsun.net.httpserver.nodelay=true -cp "$work/java" Server)
      ;;
  esac
  "${command[@]}" "$port" "keep=$keep" >"$dir/stdout" 2>"$dir/stderr" &
  pid=$!
  echo "$pid" >"$dir/pids"
  for _ in $(seq 600); do
    grep -q '^ready' "$dir/stdout" && break
    sleep 0.1
  done
  DELAY=${pause[$lang]} wrk -t1 -c"${connections[$lang]}" -d"$((interval * samples / 1000 + 30))s" \
    -s testing/servers/load.lua "http://127.0.0.1:$port/" >"$dir/wrk" 2>&1 &
  load=$!
  echo "$pid $load" >"$dir/pids"
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$name" ]; then
    status="the server is not running as $name: $(head -c 300 "$dir/stderr")"
  else
    (cd "$dir" && "$perfwatch" -proc "$name" -time "$interval" -repeat "$samples" -text "$label") \
      2>"$dir/perfwatch.err" || status="perfwatch failed"
    if [ "$status" = ok ] && [ -s "$dir/perfwatch.err" ]; then
      status="perfwatch said: $(head -1 "$dir/perfwatch.err")"
    elif [ "$status" = ok ] && ! [ -e "/proc/$pid/status" ]; then
      status="the server ended during the run: $(head -c 300 "$dir/stderr")"
    elif [ "$status" = ok ]; then
      status=$(tr -d '\r' <"$dir/performance.csv" | awk -F, -v samples="$samples" '
        NR > 1 && ($2 == "" || $3 == "" || $4 == "") { empty++ }
        NR > 1 { lines++ }
        END {
          if (lines != samples) print lines " lines, not " samples
          else if (empty) print empty " lines with empty fields"
          else print "ok"
        }')
    fi
  fi
  kill "$load" "$pid" 2>/dev/null || true
  wait "$load" "$pid" 2>/dev/null || true
  rm "$dir/pids"
  echo "$status" >"$dir/status"
}

# The long runs first, then the runs of each build in turn, interleaving the languages.
recordings=$(awk -F'|' '
  { for (k = 1; k <= $3; ++k) print ($3 == 1 ? 0 : k) "|" $1 "|" k "|" $2 "|" $4 "|" $5 }' \
  <<<"$builds" | sort -t'|' -k1,1n -s | cut -d'|' -f2-)
total=$(wc -l <<<"$recordings")
echo "record-pairs: $total recordings, $jobs at a time" >&2
started=$SECONDS
port=19200
while IFS='|' read -r build run keep interval samples; do
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  lang=${build%%-*}
  rest=${build#*-}
  port=$((port + 1))
  # The process name: the build and the run, within the kernel's 15 characters.
  record "$lang-${rest//-/}-$run" "$lang" "$keep" "$port" "$interval" "$samples" \
    "$lang ${rest//-/ } $run" &
done <<<"$recordings"
wait

failed=0
while IFS='|' read -r build _ _ _ _; do
  lang=${build%%-*}
  rest=${build#*-}
  : >"$work/$build.csv"
  run=1
  while [ -d "$work/$lang-${rest//-/}-$run" ]; do
    dir=$work/$lang-${rest//-/}-$run
    status=$(cat "$dir/status" 2>/dev/null || echo "its recording ended without a word")
    if [ "$status" = ok ]; then
      # One header for the file, then the runs in order.
      if [ -s "$work/$build.csv" ]; then tail -n +2 "$dir/performance.csv"; else cat "$dir/performance.csv"; fi \
        >>"$work/$build.csv"
    else
      echo "record-pairs: $build run $run not recorded: $status" >&2
      failed=1
    fi
    run=$((run + 1))
  done
  [ -s "$work/$build.csv" ] && cp "$work/$build.csv" "$out/$build.csv"
done <<<"$builds"
echo "record-pairs: $total recordings in $(((SECONDS - started) / 60))m$(((SECONDS - started) % 60))s;" \
  "logs in report/testdata/pairs/" >&2
exit $failed
