#!/usr/bin/env bash
# What a sample costs, side by side with pidstat and with the floor (the least that any sampler
# can do), and what perfwatch-report costs on a large log, side by side with wc -l and pandas;
# measured in one run on this machine; prints one table of figures and ratios.
# Usage: bench/run.sh [--quick]     --quick: tiny counts, a smoke run only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0
[ "${1:-}" = --quick ] && quick=1
if [ $quick -eq 1 ]; then
  samples=4 slow_samples=2 crowd=20 starts=1 bench_time=0.05 tries=1 log_mib=4 log_tries=1
  pair_samples=4 pair_tries=1
  long_samples=10000 long_runs=20 shared_lines=80000
else
  samples=101 slow_samples=31 crowd=2000 starts=5 bench_time=2 tries=5 log_mib=1024 log_tries=3
  pair_samples=200 pair_tries=3
  long_samples=1000000 long_runs=20 shared_lines=8000000
fi

scripts/install-deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=$root/build/bench

work=$(mktemp -d)
pids=()
cleanup() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The watched process, and a second one of its name for "name#1": a copy of sleep under a name
# of its own. Another under a name that the kernel cuts at 15 characters, and one more name for
# two processes that start after all the others.
# The names hold this script's PID, so that two runs of it on one machine watch their own.
name=pw$$
long_name=pw$$-with-a-long-name
late_name=pwl$$
for copy in $name $long_name $late_name; do cp "$(command -v sleep)" "$work/$copy"; done
"$work/$name" 100000 & pids+=($!)
target=${pids[0]}
sleep 0.2
"$work/$name" 100000 & pids+=($!)
"$work/$long_name" 100000 & pids+=($!)

run_number=0
# measure DIRECTORY COMMAND...: runs COMMAND in a fresh DIRECTORY and prints what it cost.
measure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && "$bin/measure" "$@")
}
field() { sed -n "s/.*$1=\([0-9,-]*\).*/\1/p" <<<"$2"; }
median() { tr ' ' '\n' <<<"$*" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }

# Runs each command line given, all at once, each in its own directory; prints their results in
# the same order.
measure_all() {
  local outputs=() jobs=()
  for command in "$@"; do
    run_number=$((run_number + 1))
    outputs+=("$work/out.$run_number")
    # shellcheck disable=SC2086
    measure "$work/run.$run_number" $command >"$work/out.$run_number" &
    jobs+=($!)
  done
  wait "${jobs[@]}"
  cat "${outputs[@]}"
}

# CPU per sample on a schedule of INTERVAL: (CPU of N samples - CPU of one) / (N - 1), from the
# medians of a few runs of each; prints the command lines for one kind of sampler.
per_sample_cpu() {
  local n=$1 interval=$2 kind=$3 name=${4:-$name}
  local long short
  case $kind in
    perfwatch) long="$bin/perfwatch -proc $name -repeat $n -time $interval"
               short="$bin/perfwatch -proc $name -repeat 1 -time $interval" ;;
    floor) long="$bin/floor-sampler $name $n $interval"
           short="$bin/floor-sampler $name 1 $interval" ;;
    pidstat-p) long="pidstat -r -p $target $((interval / 1000)) $n"
               short="pidstat -r -p $target $((interval / 1000)) 1" ;;
    pidstat-C) long="pidstat -r -C $name $((interval / 1000)) $n"
               short="pidstat -r -C $name $((interval / 1000)) 1" ;;
  esac
  local i
  for ((i = 0; i < tries; i++)); do echo "$long"; done
  for ((i = 0; i < tries; i++)); do echo "$short"; done
}
# Reads the measure lines of one kind (the long runs, then the short ones) and prints: CPU per
# sample in µs, and the peak RSS in KiB.
summarise() {
  local n=$1 lines=() cpu_long=() cpu_short=() rss=()
  mapfile -t lines
  for ((i = 0; i < tries; i++)); do
    cpu_long+=("$(field cpu_us "${lines[$i]}")")
    cpu_short+=("$(field cpu_us "${lines[$((i + tries))]}")")
    rss+=("$(field maxrss_kb "${lines[$i]}")")
  done
  awk -v l="$(median "${cpu_long[@]}")" -v s="$(median "${cpu_short[@]}")" -v n="$n" \
    -v r="$(median "${rss[@]}")" 'BEGIN { printf "%.1f %d\n", (l - s) / (n - 1), r }'
}
# Runs the comparisons named, concurrently, and prints one "per-sample-µs rss-KiB" line for each.
# The runs are started in turn across the kinds, each long run beside its short one: the runs
# started first sample first at every step, on caches that the pause let go cold, and leave them
# warm for the rest, so a kind whose runs were all started first would pay for the others (10 to
# 20 µs a sample here); and a short run that started apart from its long one would scan /proc
# among other scans than the long one did, which its difference would count as samples.
compare() {
  local n=$1 interval=$2
  shift 2
  local per_kind=() commands=() kinds=("$@") i j
  for kind in "${kinds[@]}"; do
    mapfile -t -O ${#per_kind[@]} per_kind < <(per_sample_cpu "$n" "$interval" ${kind/:/ })
  done
  # per_kind holds, for each kind, its long runs and then its short ones.
  local count=${#kinds[@]} each=$((2 * tries))
  for ((j = 0; j < tries; j++)); do
    for ((i = 0; i < count; i++)); do
      commands+=("${per_kind[$((i * each + j))]}" "${per_kind[$((i * each + tries + j))]}")
    done
  done
  local results
  mapfile -t results < <(measure_all "${commands[@]}")
  for ((i = 0; i < count; i++)); do
    {
      for ((j = 0; j < tries; j++)); do echo "${results[$(((j * count + i) * 2))]}"; done
      for ((j = 0; j < tries; j++)); do echo "${results[$(((j * count + i) * 2 + 1))]}"; done
    } | summarise "$n"
  done
}

echo "measuring (this takes about $([ $quick -eq 1 ] && echo 20 s || echo 4 minutes))..." >&2

# 1. In process.
csv=$("$bin/pwbench" --benchmark_format=csv --benchmark_min_time="$bench_time" 2>/dev/null)
in_perfwatch=$(awk -F, '/BM_PerfwatchSample/ {print $4 / 1000}' <<<"$csv")
in_floor=$(awk -F, '/BM_FloorSample/ {print $4 / 1000}' <<<"$csv")

# 2 and 4 (with few other processes). 3 and 6: the 1 s schedule.
mapfile -t fast < <(compare "$samples" 100 perfwatch floor)
read -r pw_cpu _ <<<"${fast[0]}"
read -r floor_cpu _ <<<"${fast[1]}"
mapfile -t slow < <(compare "$slow_samples" 1000 perfwatch floor pidstat-p pidstat-C)
read -r slow_pw slow_pw_rss <<<"${slow[0]}"
read -r slow_floor _ <<<"${slow[1]}"
read -r slow_pidstat_p pidstat_rss <<<"${slow[2]}"
read -r slow_pidstat_c _ <<<"${slow[3]}"

# 5. Start-up, by name: one sample.
startup_cpu() {
  local commands=() i
  for ((i = 0; i < starts; i++)); do commands+=("$@"); done
  local cpus=() walls=()
  while read -r line; do
    cpus+=("$(field cpu_us "$line")")
    walls+=("$(field wall_us "$line")")
  done < <(measure_all "${commands[@]}")
  echo "$(median "${cpus[@]}") $(median "${walls[@]}")"
}
read -r start_pw start_pw_wall <<<"$(startup_cpu "$bin/perfwatch -proc $name -repeat 1")"
read -r start_floor start_floor_wall <<<"$(startup_cpu "$bin/floor-sampler $name 1 100")"
read -r start_pidstat start_pidstat_wall <<<"$(startup_cpu "pidstat -r -C $name 1 1")"

# 4. Name resolution among many processes.
start_others() {
  local i
  for ((i = 0; i < $1; i++)); do
    sleep 100000 &
    pids+=($!)
  done
}
start_others 10
mapfile -t few < <(compare "$samples" 100 perfwatch "perfwatch:$name#1" "perfwatch:$long_name" floor)
mapfile -t few_absent < <(compare "$slow_samples" 1000 "perfwatch:$name-absent" "pidstat-C:$name-absent")
# name#1 as it is used: three runs of each name at once, of 200 samples, and nothing else.
mapfile -t pair < <(tries=$pair_tries compare "$pair_samples" 100 perfwatch "perfwatch:$name#1")
start_others $((crowd - 10))
# For "name#1" of these two, every process of the crowd is older: the look every 10 s reads them.
"$work/$late_name" 100000 & pids+=($!)
sleep 0.2
"$work/$late_name" 100000 & pids+=($!)
mapfile -t many < <(compare "$samples" 100 perfwatch "perfwatch:$name#1" "perfwatch:$late_name#1" floor)
mapfile -t many_absent < <(compare "$slow_samples" 1000 "perfwatch:$name-absent" "pidstat-C:$name-absent")
read -r few_plain _ <<<"${few[0]}"
read -r few_numbered _ <<<"${few[1]}"
read -r few_long _ <<<"${few[2]}"
read -r few_floor _ <<<"${few[3]}"
read -r pair_plain _ <<<"${pair[0]}"
read -r pair_numbered _ <<<"${pair[1]}"
read -r few_absent_pw _ <<<"${few_absent[0]}"
read -r few_absent_pidstat _ <<<"${few_absent[1]}"
read -r many_plain _ <<<"${many[0]}"
read -r many_numbered _ <<<"${many[1]}"
read -r many_late _ <<<"${many[2]}"
read -r many_floor _ <<<"${many[3]}"
read -r many_absent_pw _ <<<"${many_absent[0]}"
read -r many_absent_pidstat _ <<<"${many_absent[1]}"

# 7. Schedule: when the 20 lines of a 100 ms run were written, against 0, 500, 600, ...; the
# median of three runs.
drift_of() {
  local drifts=() i times
  for i in 1 2 3; do
    run_number=$((run_number + 1))
    times=$(field lines_us "$(measure "$work/run.$run_number" --watch performance.csv "$@")")
    drifts+=("$(awk -v times="$times" 'BEGIN {
      n = split(times, t, ",")
      if (n < 2) { print "n/a"; exit }
      printf "%.3f", ((t[n] - t[1]) / 1000 - (500 + (n - 2) * 100)) / (n - 1)
    }')")
  done
  median "${drifts[@]}"
}
drift=$(drift_of "$bin/perfwatch" -proc "$name" -repeat 20 -time 100)
floor_drift=$(drift_of "$bin/floor-sampler" "$name" 20 100)
overshoot=$("$bin/measure" --sleep-overshoot | sed 's/.*=//')

# 8. perfwatch-report on a large log of recorder-shaped runs (500 samples each, commented),
# summarised to JSON, against wc -l (the floor of reading the file) and pandas.read_csv of its
# four columns of figures (what a user would write instead). The file is in the page cache for
# all of them: wc -l reads it first.
big_log=$work/big.csv
"$bin/make-log" "$big_log" "$log_mib"
big_log_lines=$(wc -l <"$big_log")
wall_of() { median "$(for line in "$@"; do field wall_us "$line"; done)"; }
runs_of() {
  local i
  for ((i = 0; i < log_tries; i++)); do measure "$work/log" "$@"; echo; done
}
mapfile -t wc_runs < <(runs_of wc -l "$big_log" | grep .)
mapfile -t report_runs < <(runs_of "$bin/perfwatch-report" --export-json - "$big_log" | grep .)
# The same on two CPUs only, as on a CI runner of two: the first two that this script may use,
# for wc -l as for the report, which then sizes its threads by them.
two_cpus=$(taskset -pc $$ | sed 's/.*: //' | awk -F, '{
  for (i = 1; i <= NF && n < 2; i++) {
    split($i, range, "-")
    for (cpu = range[1]; cpu <= (range[2] == "" ? range[1] : range[2]) && n < 2; cpu++)
      list = list (n++ ? "," : "") cpu
  }
} END { print list }')
mapfile -t wc_two_runs < <(runs_of taskset -c "$two_cpus" wc -l "$big_log" | grep .)
mapfile -t report_two_runs < <(runs_of taskset -c "$two_cpus" "$bin/perfwatch-report" \
  --export-json - "$big_log" | grep .)
# The charts page of the same log, also in place of the table, and its size.
mapfile -t html_runs < <(runs_of "$bin/perfwatch-report" --export-html - "$big_log" | grep .)
page_kib=$(( $("$bin/perfwatch-report" --export-html - "$big_log" | wc -c) / 1024 ))
# 11. --compare of two logs, the big one as baseline and again as candidate, against the summary
# of the same two to JSON; taken in turns, since the machine's load drifts.
both_runs=() compare_runs=()
for ((i = 0; i < log_tries + 2; i++)); do
  both_runs+=("$(measure "$work/log" "$bin/perfwatch-report" --export-json - "$big_log" "$big_log")")
  compare_runs+=("$(measure "$work/log" "$bin/perfwatch-report" --compare --export-json - \
    "$big_log" "$big_log")")
done
# Debian's own Python, which has Debian's pandas, whatever else is first on the PATH.
pandas_run=$(measure "$work/log" /usr/bin/python3 -c \
  'import sys, pandas; pandas.read_csv(sys.argv[1], usecols=[0, 1, 2, 3])' "$big_log")
[ "$(field exit "$pandas_run")" = 0 ] || { echo "bench: pandas failed: $pandas_run" >&2; exit 1; }
wc_s=$(awk -v us="$(wall_of "${wc_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
report_s=$(awk -v us="$(wall_of "${report_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
wc_two_s=$(awk -v us="$(wall_of "${wc_two_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
report_two_s=$(awk -v us="$(wall_of "${report_two_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
# CPU (user and system) of the report on all CPUs, per sample: every line but the header is one.
cpu_of() { median "$(for line in "$@"; do field cpu_us "$line"; done)"; }
sample_ns=$(awk -v us="$(cpu_of "${report_runs[@]}")" -v n="$big_log_lines" \
  'BEGIN { printf "%.0f", us * 1000 / (n - 1) }')
pandas_s=$(awk -v us="$(field wall_us "$pandas_run")" 'BEGIN { printf "%.3f", us / 1e6 }')
html_s=$(awk -v us="$(wall_of "${html_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
report_rss_mib=$(awk -v kb="$(median "$(for line in "${report_runs[@]}"; do field maxrss_kb "$line"; done)")" \
  'BEGIN { printf "%.1f", kb / 1024 }')
pandas_rss_mib=$(awk -v kb="$(field maxrss_kb "$pandas_run")" 'BEGIN { printf "%.0f", kb / 1024 }')
both_s=$(awk -v us="$(wall_of "${both_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
compare_s=$(awk -v us="$(wall_of "${compare_runs[@]}")" 'BEGIN { printf "%.3f", us / 1e6 }')
rss_of() { median "$(for line in "$@"; do field maxrss_kb "$line"; done)"; }
both_rss_mib=$(awk -v kb="$(rss_of "${both_runs[@]}")" 'BEGIN { printf "%.1f", kb / 1024 }')
compare_rss_mib=$(awk -v kb="$(rss_of "${compare_runs[@]}")" 'BEGIN { printf "%.1f", kb / 1024 }')

# 10. The charts page of 12 runs of 1M samples (--quick: 2,000) one second apart, in which every
# other line has empty fields: each gap is far shorter than a pixel column, so the page must stay
# as small as without them.
gap_samples=$([ $quick -eq 1 ] && echo 2000 || echo 1000000)
gap_log=$work/gaps.csv
awk -v runs=12 -v samples="$gap_samples" 'BEGIN {
  printf "TIME,MEM,VMEM,TREADS,COMMENTS\r\n"
  s = 8 * 3600
  for (r = 1; r <= runs; r++) {
    for (i = 0; i < samples; i++) {
      t = s % 86400; h = int(t / 3600) % 12; if (h == 0) h = 12
      stamp = sprintf("%02d:%02d:%02d %s", h, int(t / 60) % 60, t % 60, t < 43200 ? "AM" : "PM")
      if (i % 2) printf "%s,,,,\r\n", stamp
      else printf "%s,%d,%d,8,%s\r\n", stamp, 40000000 + (i * 7919) % 100000,
                  30000000 + r * 1000000 + (i * 104729) % 200000, i ? "" : "gaps " r
      s++
    }
    s += 120
  }
}' >"$gap_log"
gap_run=$(measure "$work/log" "$bin/perfwatch-report" --export-html "$work/gaps.html" "$gap_log")
[ "$(field exit "$gap_run")" = 0 ] || { echo "bench: the page of gaps failed: $gap_run" >&2; exit 1; }
gap_s=$(awk -v us="$(field wall_us "$gap_run")" 'BEGIN { printf "%.3f", us / 1e6 }')
gap_rss_mib=$(awk -v kb="$(field maxrss_kb "$gap_run")" 'BEGIN { printf "%.1f", kb / 1024 }')
gap_page_kib=$(( $(wc -c <"$work/gaps.html") / 1024 ))

# 12. The memory of long runs: one run of a million samples a second apart, and twenty of them,
# summarised to JSON. Memory follows the longest run, never the number of runs.
long_one=$work/long-one.csv
long_many=$work/long-many.csv
"$bin/make-log" "$long_one" --runs 1 --samples "$long_samples"
"$bin/make-log" "$long_many" --runs "$long_runs" --samples "$long_samples"
rss_mib_of() {
  awk -v kb="$(median "$(for line in "$@"; do field maxrss_kb "$line"; done)")" \
    'BEGIN { printf "%.1f", kb / 1024 }'
}
mapfile -t long_one_runs < <(runs_of "$bin/perfwatch-report" --export-json - "$long_one" | grep .)
mapfile -t long_many_runs < <(runs_of "$bin/perfwatch-report" --export-json - "$long_many" | grep .)
long_one_mib=$(rss_mib_of "${long_one_runs[@]}")
long_many_mib=$(rss_mib_of "${long_many_runs[@]}")
long_bytes=$(awk -v mib="$long_one_mib" -v n="$long_samples" 'BEGIN { printf "%.0f", mib * 1048576 / n }')
rm -f "$long_one" "$long_many"

# 13. A run whose lines all share one second, against the same lines a second apart.
apart_log=$work/apart.csv
shared_log=$work/shared.csv
"$bin/make-log" "$apart_log" --runs 1 --samples "$shared_lines"
"$bin/make-log" "$shared_log" --runs 1 --samples "$shared_lines" --one-second
seconds_of() { awk -v us="$(wall_of "$@")" 'BEGIN { printf "%.3f", us / 1e6 }'; }
mapfile -t apart_runs < <(runs_of "$bin/perfwatch-report" --export-json - "$apart_log" | grep .)
mapfile -t shared_runs < <(runs_of "$bin/perfwatch-report" --export-json - "$shared_log" | grep .)
apart_s=$(seconds_of "${apart_runs[@]}")
shared_s=$(seconds_of "${shared_runs[@]}")
rm -f "$apart_log" "$shared_log"

row() { printf '%-46s %12s %12s %8s %-10s %s\n' "$@"; }
met() {
  [ $quick -eq 0 ] || { echo "-"; return; }
  awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN {
  if (r == "n/a") { print "?"; exit }
  print ((op == "<=" ? r <= t : r >= t) ? "yes" : "NO") }'
}

echo
echo "perfwatch benchmarks, $(date -u '+%Y-%m-%d'), $(nproc) CPUs, $(uname -r)"
[ $quick -eq 1 ] && echo "(smoke run with tiny counts: the figures mean nothing)"
row "" "perfwatch" "other" "ratio" "target" "met"
r=$(ratio "$in_perfwatch" "$in_floor")
row "1 CPU/sample in process, µs (other: floor)" "$in_perfwatch" "$in_floor" "$r" "<= 1.5" "$(met "$r" "<=" 1.5)"
r=$(ratio "$pw_cpu" "$floor_cpu")
row "2 CPU/sample, 100 ms schedule, µs (floor)" "$pw_cpu" "$floor_cpu" "$r" "<= 1.3" "$(met "$r" "<=" 1.3)"
r=$(ratio "$slow_pw" "$slow_floor")
row "  CPU/sample, 1 s schedule, µs (floor)" "$slow_pw" "$slow_floor" "$r" "<= 1.3" "$(met "$r" "<=" 1.3)"
r=$(ratio "$slow_pidstat_p" "$slow_pw")
row "3 pidstat -r -p PID, 1 s, µs/sample" "$slow_pw" "$slow_pidstat_p" "$r" ">= 1.5" "$(met "$r" ">=" 1.5)"
r=$(ratio "$slow_pidstat_c" "$slow_pw")
row "  pidstat -r -C NAME, 1 s, µs/sample" "$slow_pw" "$slow_pidstat_c" "$r" "" ""
r=$(ratio "$slow_pidstat_p" "$slow_floor")
row "  pidstat -p against the floor" "$slow_floor" "$slow_pidstat_p" "$r" "(~3)" ""
r=$(ratio "$many_plain" "$few_plain")
row "4 plain name, $crowd vs 10 processes, µs" "$many_plain" "$few_plain" "$r" "<= 1.2" "$(met "$r" "<=" 1.2)"
r=$(ratio "$many_floor" "$few_floor")
row "  floor, $crowd vs 10 processes (the machine)" "$many_floor" "$few_floor" "$r" "" ""
r=$(ratio "$few_numbered" "$few_plain")
row "  name#1, 10 processes, µs (plain name)" "$few_numbered" "$few_plain" "$r" "<= 1.3" "$(met "$r" "<=" 1.3)"
r=$(ratio "$pair_numbered" "$pair_plain")
row "  name#1, 3 x $pair_samples samples, µs (plain name)" "$pair_numbered" "$pair_plain" "$r" "<= 1.3" "$(met "$r" "<=" 1.3)"
r=$(ratio "$many_numbered" "$many_plain")
row "  name#1, $crowd processes, µs (plain name)" "$many_numbered" "$many_plain" "$r" "<= 1.3" "$(met "$r" "<=" 1.3)"
r=$(ratio "$many_late" "$many_plain")
row "  name#1 younger than $crowd, µs (plain name)" "$many_late" "$many_plain" "$r" "" ""
r=$(ratio "$few_long" "$few_plain")
row "  name cut at 15, µs (a short name)" "$few_long" "$few_plain" "$r" "<= 1.1" "$(met "$r" "<=" 1.1)"
r=$(ratio "$few_absent_pidstat" "$few_absent_pw")
row "  name not running, 1 s, µs (pidstat -C)" "$few_absent_pw" "$few_absent_pidstat" "$r" "" ""
r=$(ratio "$many_absent_pidstat" "$many_absent_pw")
row "  ... among $crowd processes (pidstat -C)" "$many_absent_pw" "$many_absent_pidstat" "$r" "" ""
r=$(ratio "$start_pw" "$start_floor")
row "5 start-up CPU, one sample by name, µs (floor)" "$start_pw" "$start_floor" "$r" "<= 1.5" "$(met "$r" "<=" 1.5)"
r=$(ratio "$start_pidstat" "$start_pw")
row "  pidstat -r -C NAME 1 1, CPU µs" "$start_pw" "$start_pidstat" "$r" ">= 4" "$(met "$r" ">=" 4)"
row "  start-up wall, ms (floor; pidstat)" "$((start_pw_wall / 1000))" \
  "$((start_floor_wall / 1000)); $((start_pidstat_wall / 1000))" "" "" ""
r=$(ratio "$slow_pw_rss" "$pidstat_rss")
row "6 peak RSS, KiB (pidstat -p)" "$slow_pw_rss" "$pidstat_rss" "$r" "<= 0.6" "$(met "$r" "<=" 0.6)"
row "7 drift per sample, 20 x 100 ms, ms (floor)" "$drift" "$floor_drift" "" "<= 0.2" \
  "$(met "$drift" "<=" 0.2)"
row "  a bare 100 ms sleep overshoots, ms" "" "$overshoot" "" "" ""
echo "perfwatch-report on a log of $log_mib MiB, $big_log_lines lines (other: as named)"
r=$(ratio "$report_s" "$wc_s")
row "8 to JSON, s (wc -l)" "$report_s" "$wc_s" "$r" "<= 3" "$(met "$r" "<=" 3)"
r=$(ratio "$report_two_s" "$wc_two_s")
row "  on CPUs $two_cpus only, s (wc -l there)" "$report_two_s" "$wc_two_s" "$r" "<= 10" \
  "$(met "$r" "<=" 10)"
row "  CPU per sample, all told, ns" "$sample_ns" "" "" "<= 80" "$(met "$sample_ns" "<=" 80)"
r=$(ratio "$pandas_s" "$report_s")
row "  pandas.read_csv of 4 columns, s" "$report_s" "$pandas_s" "$r" ">= 20" "$(met "$r" ">=" 20)"
row "  peak RSS, MiB (pandas)" "$report_rss_mib" "$pandas_rss_mib" "" "<= 64" \
  "$(met "$report_rss_mib" "<=" 64)"
r=$(ratio "$html_s" "$report_s")
row "9 charts page, s (to JSON)" "$html_s" "$report_s" "$r" "<= 1.5" "$(met "$r" "<=" 1.5)"
row "  the page's size, KiB" "$page_kib" "" "" "<= 2048" "$(met "$page_kib" "<=" 2048)"
echo "perfwatch-report on 12 runs of $gap_samples samples, every other line empty"
row "10 charts page, s" "$gap_s" "" "" "" ""
row "  the page's size, KiB" "$gap_page_kib" "" "" "<= 2048" "$(met "$gap_page_kib" "<=" 2048)"
row "  peak RSS, MiB" "$gap_rss_mib" "" "" "<= 64" "$(met "$gap_rss_mib" "<=" 64)"
echo "perfwatch-report --compare of the log of $log_mib MiB with itself: two logs"
r=$(ratio "$compare_s" "$both_s")
row "11 --compare, s (both to JSON)" "$compare_s" "$both_s" "$r" "<= 1.1" "$(met "$r" "<=" 1.1)"
row "  peak RSS, MiB (both to JSON)" "$compare_rss_mib" "$both_rss_mib" "" "" ""
echo "perfwatch-report on long runs, to JSON (other: as named)"
row "12 peak RSS, 1 run of $long_samples samples, MiB" "$long_one_mib" "" "" "<= 112" \
  "$(met "$long_one_mib" "<=" 112)"
r=$(ratio "$long_many_mib" "$long_one_mib")
row "   $long_runs such runs, MiB (1 run)" "$long_many_mib" "$long_one_mib" "$r" "<= 1.5" \
  "$(met "$r" "<=" 1.5)"
row "   bytes per sample of 1 run, all told" "$long_bytes" "" "" "<= 100" \
  "$(met "$long_bytes" "<=" 100)"
r=$(ratio "$shared_s" "$apart_s")
row "13 $shared_lines lines in 1 s, s (a second apart)" "$shared_s" "$apart_s" "$r" "<= 3" \
  "$(met "$r" "<=" 3)"
