#!/usr/bin/env bash
# Records the corpus of real programs that perfwatch-report's verdict is tried on: C (glibc
# malloc), Python, Node and Java programs from testing/corpus/, and real tools (sqlite3, mawk, the
# compressors), each in a shape whose truth is known: it grows, or it does not. Each run is two
# minutes of perfwatch (-time 1000 -repeat 120) built from this tree, several at once; the logs go
# to report/testdata/corpus/RUN.csv, and truth.csv beside them says what each run is and what
# `perfwatch-report --check` should say of it. It takes about 17 minutes, and is not part of
# scripts/check.sh: the recorded logs are what the tests read.
# Usage: scripts/record-corpus.sh [-j JOBS] [RUN...]
#   -j JOBS  recordings at once (default 16; each program mostly sleeps)
#   RUN...   record only these runs again (as named in truth.csv, without .csv)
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

# The runs: NAME | TRUTH | FAMILY | ARGUMENTS | WHAT. NAME is also the process name (at most 15
# characters, the kernel's limit, with the a/b below). TRUTH is what --check should say: grows,
# or flat for a program that does not leak. A flat program is recorded twice, as NAMEa and NAMEb,
# so that two recordings of one program can be compared. The ARGUMENTS of c, py, js and jv go to
# testing/corpus/shapes.c, shapes.py, shapes.js and Shapes.java (a jv run's leading -options go
# to the JVM); those of a tool are its command line, then -- and those of testing/corpus/feed.py,
# which feeds it (DB is a database file of the run's own); those of sv are a server of
# testing/servers/ (js: server.js) and its keep=, loaded by wrk as scripts/record-pairs.sh loads
# it. Rates are KiB/s (of keys: lines a
# second); the least growth that counts is the reader's default, the larger of 1 MiB and 5% of
# the median after the warm-up.
runs=$(cat <<'EOF'
c-leak-1      | grows | c  | leak rate=24                   | malloc leak of 24 KiB/s from the start (about 2x the least growth)
c-leak-2      | grows | c  | leak rate=48                   | malloc leak of 48 KiB/s from the start (about 4x the least growth)
c-leak-3      | grows | c  | leak rate=110                  | malloc leak of 110 KiB/s from the start (about 10x the least growth)
c-leak-4      | grows | c  | leak rate=220                  | malloc leak of 220 KiB/s from the start (about 20x the least growth)
c-leak-5      | grows | c  | leak base=64 rate=512          | malloc leak of 512 KiB/s on 64 MiB held (about 9x the least growth)
c-leak-6      | grows | c  | leak base=256 rate=400         | malloc leak of 400 KiB/s on 256 MiB held (about 2.5x the least growth)
c-late-1      | grows | c  | leak rate=64 start=60          | malloc leak of 64 KiB/s from 50% of the run to its end (3.7 MiB)
c-late-2      | grows | c  | leak rate=128 start=84         | malloc leak of 128 KiB/s from 70% of the run to its end (4.5 MiB)
c-late-3      | grows | c  | leak rate=256 start=96         | malloc leak of 256 KiB/s from 80% of the run to its end (6 MiB)
c-late-4      | grows | c  | leak rate=512 start=108        | malloc leak of 512 KiB/s from 90% of the run to its end (6 MiB)
c-noisy-1     | grows | c  | noisy rate=512 noise=64 seed=1 | malloc leak of 512 KiB/s under a buffer of 0 to 64 MiB that comes and goes each second
c-noisy-2     | grows | c  | noisy rate=512 noise=64 seed=2 | malloc leak of 512 KiB/s under a buffer of 0 to 64 MiB that comes and goes each second
c-noisy-3     | grows | c  | noisy rate=256 noise=64 seed=3 | malloc leak of 256 KiB/s under a buffer of 0 to 64 MiB that comes and goes each second
c-stair-1     | grows | c  | staircase period=15 step=8     | malloc leak in steps: 8 MiB at once every 15 s
c-stair-2     | grows | c  | staircase base=32 period=20 step=4 | malloc leak in steps: 4 MiB at once every 20 s on 32 MiB held
c-stair-3     | grows | c  | staircase period=30 step=16    | malloc leak in steps: 16 MiB at once every 30 s (the last level lasts 30 s)
c-threads-1   | grows | c  | threadleak every=4             | a thread every 4 s that never ends (each with its 8 MiB stack)
c-churn-1     | flat  | c  | churn base=32 rate=4096 seed=1 | 32 MiB in malloc blocks of 16 B to 64 KiB of which 4 MiB/s are replaced
c-churn-2     | flat  | c  | churn base=128 rate=65536 seed=2 | 128 MiB in malloc blocks of 16 B to 64 KiB of which 64 MiB/s are replaced
c-saw-1       | flat  | c  | sawtooth peak=32 rate=4096     | sawtooth: grows by 4 MiB/s to 32 MiB and frees it all every 8 s
c-cache-1     | flat  | c  | cache peak=48 rate=16384 period=20 | a cache that fills to 48 MiB in 3 s and is emptied every 20 s
c-warmup-1    | flat  | c  | warmup peak=40 rate=1024       | warm-up: grows by 1 MiB/s for 40 s and then holds its 40 MiB
c-ceil-1      | flat  | c  | ceiling peak=32 rate=1638      | a memo of 4 KiB entries looked up at random keys: fills towards 32 MiB, time constant 20 s
c-step-1      | flat  | c  | step base=16 at=60 step=24     | one step: 24 MiB at once at 60 s on 16 MiB held
c-pool-1      | flat  | c  | pool threads=8                 | a fixed pool of 8 threads that allocate and free small blocks
py-leak-1     | grows | py | leak rate=32                   | Python records kept at 32 KiB/s from the start (about 3x the least growth)
py-leak-2     | grows | py | leak rate=128                  | Python records kept at 128 KiB/s from the start (about 12x the least growth)
py-leak-3     | grows | py | leak base=64 rate=256          | Python records kept at 256 KiB/s on 64 MiB held (about 5x the least growth)
py-late-1     | grows | py | leak rate=256 start=72         | Python records kept at 256 KiB/s from 60% of the run to its end (12 MiB)
py-late-2     | grows | py | leak rate=64 start=84          | Python records kept at 64 KiB/s from 70% of the run to its end (2.2 MiB)
py-late-3     | grows | py | leak rate=1024 start=108       | Python records kept at 1 MiB/s from 90% of the run to its end (12 MiB)
py-noisy-1    | grows | py | noisy rate=512 noise=64 seed=1 | Python records kept at 512 KiB/s under a bytes buffer of 0 to 64 MiB that comes and goes each second
py-stair-1    | grows | py | staircase period=12 step=4     | Python records kept in steps: 4 MiB at once every 12 s
py-stair-2    | grows | py | staircase base=16 period=25 step=8 | Python records kept in steps: 8 MiB at once every 25 s on 16 MiB held
py-threads-1  | grows | py | threadleak every=3             | a Python thread every 3 s that never ends
py-dict-1     | flat  | py | dictchurn base=32 rate=2048    | a dict of 32 MiB whose entries are replaced by new keys at 2 MiB/s
py-garbage-1  | flat  | py | garbage rate=20480             | Python records made and dropped at 20 MiB/s
py-saw-1      | flat  | py | sawtooth peak=24 rate=1024     | sawtooth: Python records kept at 1 MiB/s up to 24 MiB then dropped (24 s cycle)
py-cache-1    | flat  | py | cache peak=32 rate=4096 period=60 | a dict cache that fills to 32 MiB in 8 s and is cleared every 60 s
py-warmup-1   | flat  | py | warmup peak=24 rate=512        | warm-up: Python records kept at 512 KiB/s for 48 s and then held
py-ceil-1     | flat  | py | ceiling peak=32 rate=1092      | a memo dict looked up at random keys: fills towards 32 MiB, time constant 30 s
py-step-1     | flat  | py | step at=40 step=16             | one step: 16 MiB of Python records at once at 40 s
py-pool-1     | flat  | py | pool threads=8                 | a ThreadPoolExecutor of 8 threads that works on small tasks
js-leak-1     | grows | js | leak rate=64                   | Node objects kept at 64 KiB/s from the start (about 2.3x the least growth)
js-leak-2     | grows | js | leak rate=256                  | Node objects kept at 256 KiB/s from the start (about 7x the least growth)
js-leak-3     | grows | js | leak rate=1024                 | Node objects kept at 1 MiB/s from the start (about 16x the least growth)
js-late-1     | grows | js | leak rate=512 start=84         | Node objects kept at 512 KiB/s from 70% of the run to its end (18 MiB)
js-late-2     | grows | js | leak rate=1024 start=108       | Node objects kept at 1 MiB/s from 90% of the run to its end (12 MiB)
js-noisy-1    | grows | js | noisy rate=512 noise=64 seed=1 | Node objects kept at 512 KiB/s under a Buffer of 0 to 64 MiB that comes and goes each second
js-stair-1    | grows | js | staircase period=15 step=8     | Node objects kept in steps: 8 MiB at once every 15 s
js-workers-1  | grows | js | workerleak every=6             | a worker thread every 6 s that never ends
js-garbage-1  | flat  | js | garbage rate=20480             | Node objects made and dropped at 20 MiB/s
js-garbage-2  | flat  | js | garbage rate=307200            | Node objects made and dropped at 300 MiB/s
js-cache-1    | flat  | js | cache peak=32 rate=8192 period=10 | a Map cache that fills to 32 MiB in 4 s and is replaced every 10 s
js-saw-1      | flat  | js | sawtooth peak=48 rate=2048     | sawtooth: Node objects kept at 2 MiB/s up to 48 MiB then dropped (24 s cycle)
js-warmup-1   | flat  | js | warmup peak=40 rate=1024       | warm-up: Node objects kept at 1 MiB/s for 40 s and then held
js-step-1     | flat  | js | step at=80 step=32             | one step: 32 MiB of Node objects at once at 80 s
js-pool-1     | flat  | js | pool threads=4                 | a fixed pool of 4 worker threads that work on small tasks
js-server-1   | grows | sv | js keep=1                      | a Node HTTP server under load that keeps a closure of each request body in a Map
js-server-2   | grows | sv | js keep=4                      | the same server keeping every 4th request's closure: a leak slowed down 4 times
js-srvfix-1   | flat  | sv | js keep=0                      | the same server with its fix (pending.delete): V8's heap warms up under load for about 100 s
jv-leak-1     | grows | jv | leak rate=64                   | Java records kept at 64 KiB/s in the heap committed up front: VMEM flat, MEM rising
jv-leak-2     | grows | jv | leak rate=256                  | Java records kept at 256 KiB/s in the heap committed up front: VMEM flat, MEM rising (in steps at collections)
jv-leak-3     | grows | jv | leak rate=1024                 | Java records kept at 1 MiB/s in the heap committed up front: VMEM flat, MEM rising (in steps at collections)
jv-leak-4     | grows | jv | leak rate=2048                 | Java records kept at 2 MiB/s in the heap committed up front: VMEM flat, MEM rising (in steps at collections)
jv-leak-5     | grows | jv | -XX:+UseSerialGC leak rate=1024 | Java records kept at 1 MiB/s with the serial collector
jv-leak-6     | grows | jv | -XX:+UseParallelGC leak rate=1024 | Java records kept at 1 MiB/s with the parallel collector
jv-stair-1    | grows | jv | -Xms64m leak rate=2048         | Java records kept at 2 MiB/s in a heap that starts at 64 MiB and grows in steps
jv-stair-2    | grows | jv | leak rate=6144                 | Java records kept at 6 MiB/s: the heap committed up front fills and then grows in steps
jv-stair-3    | grows | jv | -Xms64m leak rate=768          | Java records kept at 768 KiB/s in a heap that starts at 64 MiB and grows in steps
jv-late-1     | grows | jv | leak rate=1024 start=60        | Java records kept at 1 MiB/s from 50% of the run to its end (60 MiB)
jv-late-2     | grows | jv | leak rate=512 start=96         | Java records kept at 512 KiB/s from 80% of the run to its end (12 MiB)
jv-threads-1  | grows | jv | threadleak every=4             | a Java thread every 4 s that never ends
jv-garbage-1  | flat  | jv | garbage rate=20480             | Java records made and dropped at 20 MiB/s
jv-garbage-2  | flat  | jv | garbage rate=307200            | Java records made and dropped at 300 MiB/s (the JVM adds collector threads as it needs them)
jv-ceil-1     | flat  | jv | ceiling peak=1024 fill=30 rate=10240 | a cache that fills to 1 GiB in 30 s then garbage at 10 MiB/s: once full, MEM levels off or creeps up in steps as garbage reaches heap never touched
jv-ceil-2     | flat  | jv | ceiling peak=512 fill=30 rate=10240 | a cache that fills to 512 MiB in 30 s then garbage at 10 MiB/s: once full, MEM levels off or creeps up in steps as garbage reaches heap never touched
jv-pool-1     | flat  | jv | pool threads=8                 | a fixed thread pool of 8 that works on small tasks
jv-cache-1    | flat  | jv | cache peak=128 rate=16384 period=30 | a HashMap cache that fills to 128 MiB in 8 s and is replaced every 30 s: the heap takes the old ones in new regions, MEM climbs in shrinking steps
tl-sqlmem-1   | grows | tl | sqlite3 :memory: -- sql rate=32 | sqlite3 on an in-memory database fed inserts of 32 KiB/s
tl-sqlmem-2   | grows | tl | sqlite3 :memory: -- sql rate=128 | sqlite3 on an in-memory database fed inserts of 128 KiB/s
tl-sqlmem-3   | grows | tl | sqlite3 :memory: -- sql rate=512 | sqlite3 on an in-memory database fed inserts of 512 KiB/s
tl-mawk-1     | grows | tl | mawk {n[$1]++} -- keys rate=300 | mawk counting 300 new keys a second
tl-mawk-2     | grows | tl | mawk {n[$1]++} -- keys rate=3000 | mawk counting 3000 new keys a second
tl-sqlfile-1  | flat  | tl | sqlite3 DB -- sql rate=256     | sqlite3 on a database file fed inserts of 256 KiB/s (its page cache stays at 2 MB)
tl-mawkset-1  | flat  | tl | mawk {n[$1]++} -- keys rate=20000 distinct=20000 | mawk counting 20000 keys a second out of 20000 that it soon has all seen
tl-mawkceil-1 | flat  | tl | mawk {n[$1]++} -- keys rate=3000 distinct=60000 | mawk counting 3000 keys a second out of 60000: fills towards them all, time constant 20 s
tl-gzip-1     | flat  | tl | gzip -c -- text rate=4096      | gzip compressing a stream of text at 4 MiB/s
tl-xz-1       | flat  | tl | xz -c -- text rate=1024        | xz compressing a stream of text at 1 MiB/s
tl-bzip2-1    | flat  | tl | bzip2 -c -- text rate=2048     | bzip2 compressing a stream of text at 2 MiB/s
EOF
)

out=$root/report/testdata/corpus
samples=120

# Every run as NAME|TRUTH|FAMILY|ARGUMENTS|WHAT, each field trimmed, a flat one twice.
expand_runs() {
  awk -F'|' -v OFS='|' '{
    for (i = 1; i <= NF; ++i) gsub(/^ +| +$/, "", $i)
    if ($2 == "flat") {
      name = $1
      $1 = name "a"
      print
      $1 = name "b"
    }
    print
  }' <<<"$runs"
}

# A CSV field, quoted when it must be.
csv_field() {
  case "$1" in
    *[,\"]*) printf '"%s"' "${1//\"/\"\"}" ;;
    *) printf '%s' "$1" ;;
  esac
}

all=$(expand_runs)
if [ $# -gt 0 ]; then
  for wanted in "$@"; do
    grep -q "^$wanted|" <<<"$all" || { echo "record-corpus: no run named $wanted" >&2; exit 2; }
  done
fi

scripts/install-deps.sh corpus
cmake --preset linux >/dev/null
cmake --build --preset linux --target perfwatch >/dev/null
perfwatch=$root/build/linux/perfwatch

work=$(mktemp -d)
# Each recording writes the PIDs of the programs that it started to its pids file, so that an
# interrupted script ends them too.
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
mkdir -p "$work/bin" "$work/java" "$work/status" "$out"
cc -O2 -pthread -o "$work/bin/shapes" testing/corpus/shapes.c
java=$(readlink -f "$(command -v java)")
# The runtime's own compiler module: a runtime without a JDK can build the program.
"$java" -m jdk.compiler/com.sun.tools.javac.Main -d "$work/java" testing/corpus/Shapes.java

# record NAME FAMILY ARGUMENTS LABEL: starts the program under NAME, records it into
# $work/NAME/performance.csv, and checks that the log is of the program: every field filled,
# and its first working set close to the one that the program had as the run began. Writes
# "ok" or what went wrong to $work/status/NAME.
record() {
  local name=$1 family=$2 arguments=$3 label=$4
  local dir=$work/$name pid feeder='' word port
  local -a args tool=() feed=() jvm=()
  mkdir -p "$dir"
  read -ra args <<<"$arguments"
  case $family in
    c) ln -s "$work/bin/shapes" "$dir/$name" ;;
    py) ln -s "$root/testing/corpus/shapes.py" "$dir/$name" ;;
    js) ln -s "$root/testing/corpus/shapes.js" "$dir/$name" ;;
    jv)
      ln -s "$java" "$dir/$name"
      while [ "${args[0]}" != "${args[0]#-}" ]; do
        jvm+=("${args[0]}")
        args=("${args[@]:1}")
      done
      args=("${jvm[@]}" -cp "$work/java" Shapes "${args[@]}")
      ;;
    sv)
      ln -s "$root/testing/servers/server.${args[0]}" "$dir/$name"
      # Below the kernel's ephemeral ports (from 32768), which the load's connections take.
      port=$((20000 + $(cksum <<<"$name" | cut -d' ' -f1) % 10000))
      args=("$port" "${args[@]:1}")
      ;;
    tl)
      for word in "${args[@]}"; do
        if [ ${#feed[@]} -gt 0 ] || [ "$word" = -- ]; then
          feed+=("$word")
        else
          tool+=("$word")
        fi
      done
      ln -s "$(command -v "${tool[0]}")" "$dir/$name"
      args=("${tool[@]:1}")
      args=("${args[@]/#DB/$dir/corpus.db}")
      ;;
  esac
  if [ "$family" = tl ]; then
    mkfifo "$dir/input"
    "$root/testing/corpus/feed.py" "${feed[@]:1}" >"$dir/input" &
    feeder=$!
    "$dir/$name" "${args[@]}" <"$dir/input" >/dev/null 2>"$dir/stderr" &
    pid=$!
    echo "$feeder $pid" >"$dir/pids"
    sleep 1
  else
    "$dir/$name" "${args[@]}" >"$dir/stdout" 2>"$dir/stderr" &
    pid=$!
    echo "$pid" >"$dir/pids"
    for _ in $(seq 600); do
      grep -q '^ready' "$dir/stdout" && break
      sleep 0.1
    done
    if [ "$family" = sv ]; then
      DELAY=20 wrk -t1 -c8 -d"$((samples + 30))s" -s testing/servers/load.lua \
        "http://127.0.0.1:$port/" >"$dir/wrk" 2>&1 &
      feeder=$!
      echo "$pid $feeder" >"$dir/pids"
    fi
  fi
  local status=ok rss
  # The working set as the run starts, to hold against its first line; at its end the program
  # may be anywhere in its shape.
  rss=$(awk '/^VmRSS/ { print $2 * 1024 }' "/proc/$pid/status" 2>/dev/null || true)
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$name" ] || [ -z "$rss" ]; then
    status="the program is not running as $name: $(head -c 300 "$dir/stderr")"
  else
    (cd "$dir" && "$perfwatch" -proc "$name" -time 1000 -repeat $samples -text "$label") \
      2>"$dir/perfwatch.err" || status="perfwatch failed"
    if [ "$status" = ok ] && [ -s "$dir/perfwatch.err" ]; then
      status="perfwatch said: $(head -1 "$dir/perfwatch.err")"
    elif [ "$status" = ok ] && ! [ -e "/proc/$pid/status" ]; then
      status="the program ended during the run: $(head -c 300 "$dir/stderr")"
    elif [ "$status" = ok ]; then
      status=$(tr -d '\r' <"$dir/performance.csv" | awk -F, -v samples=$samples -v rss="$rss" '
        NR > 1 && ($2 == "" || $3 == "" || $4 == "") { empty++ }
        NR == 2 { mem = $2 }
        NR > 1 { lines++ }
        END {
          if (lines != samples) print lines " lines, not " samples
          else if (empty) print empty " lines with empty fields"
          else if (mem < rss / 2 || mem > rss * 2) print "MEM " mem " at the start, but VmRSS " rss
          else print "ok"
        }')
    fi
  fi
  kill "$pid" $feeder 2>/dev/null || true
  wait "$pid" $feeder 2>/dev/null || true
  rm "$dir/pids"
  echo "$status" >"$dir/status"
  mv "$dir/status" "$work/status/$name"
}

# Interleave the families, so that the heavy runtimes do not all run at once.
selected=$(awk -F'|' -v wanted=" $* " '
  wanted == "  " || index(wanted, " " $1 " ") { family[$3] = family[$3] $0 "\n" }
  END {
    for (more = 1; more;) {
      more = 0
      for (f in family) {
        if (family[f] == "") continue
        line = substr(family[f], 1, index(family[f], "\n") - 1)
        family[f] = substr(family[f], index(family[f], "\n") + 1)
        print line
        more = 1
      }
    }
  }' <<<"$all")
total=$(wc -l <<<"$selected")
echo "record-corpus: $total runs, $jobs at a time, $((samples + 1))s each" >&2
started=$SECONDS
done_runs=0
report_finished() {
  local finished
  for finished in "$work"/status/*; do
    [ -e "$finished" ] || continue
    done_runs=$((done_runs + 1))
    echo "record-corpus: [$done_runs/$total] $(basename "$finished"): $(cat "$finished")" >&2
    mv "$finished" "$work/$(basename "$finished").status"
  done
}
while IFS='|' read -r name truth family arguments what; do
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
    wait -n || true
    report_finished
  done
  record "$name" "$family" "$arguments" "$name: $arguments" &
done <<<"$selected"
wait
report_finished

failed=0
while IFS='|' read -r name truth family arguments what; do
  status=$(cat "$work/$name.status" 2>/dev/null || echo "its recording ended without a word")
  if [ "$status" = ok ]; then
    cp "$work/$name/performance.csv" "$out/$name.csv"
  else
    echo "record-corpus: $name not recorded: $status" >&2
    failed=1
  fi
done <<<"$selected"

{
  echo "file,label,truth,what"
  while IFS='|' read -r name truth family arguments what; do
    echo "$name.csv,$(csv_field "$name: $arguments"),$truth,$(csv_field "$what")"
  done <<<"$all"
} >"$out/truth.csv"
echo "record-corpus: $total runs in $(((SECONDS - started) / 60))m$(((SECONDS - started) % 60))s;" \
  "logs and truth.csv in report/testdata/corpus/" >&2
exit $failed
