#!/bin/bash
# Prints the performance tables of docs/performance.md. Figures are measured
# side by side in one run; the machine is shared, so compare ratios.
#   bench/run.sh [build dir] [seconds at rest]
# BENCH_DESKTOP_RUNS (3), BENCH_DESKTOP_REST (30) and BENCH_CHURN_SECONDS (15)
# set how often and how long the whole program is measured; 0 runs skips it.
set -eu
build="${1:-build/release}"
rest="${2:-60}"

# The whole program with its window shown, first, before the sleepers below.
if [ "${BENCH_DESKTOP_RUNS:-3}" -gt 0 ]; then
  echo "| the whole program, window shown | Wendle, % of one core (median) | reference, same seconds (median) | ratio: median (min-max) of ${BENCH_DESKTOP_RUNS:-3} runs | execsnoop, same seconds | GNOME System Monitor (Processes), same seconds, ratio |"
  echo "|---|---|---|---|---|---|"
  bench/desktop.sh "$build" "${BENCH_DESKTOP_RUNS:-3}" "${BENCH_DESKTOP_REST:-30}" "${BENCH_CHURN_SECONDS:-15}" ||
    echo "| (not measured: see the message above) | | | |"
  echo
fi

export QT_QPA_PLATFORM=offscreen

# About 1,000 processes on the machine for the scan and rest figures.
pids=()
topshare=$(mktemp)
for i in $(seq 1 900); do sleep 100000 & pids+=($!); done
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -f "$topshare"' EXIT
sleep 0.5

cpu_of() {  # CPU seconds (user+system) of a command
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'
}

echo "| figure | value | reference, same run | ratio |"
echo "|---|---|---|---|"
scan=$("$build/bench/scan_bench" 0 200 | awk '/steady scan/ {print $3}')
procs=$(ls -d /proc/[0-9]* | wc -l)
top1=$(cpu_of top -b -n 1 -d 0.05)
top11=$(cpu_of top -b -n 11 -d 0.05)
topms=$(awk -v a="$top1" -v b="$top11" 'BEGIN {printf "%.2f", (b - a) * 100}')
echo "| one /proc scan, $procs processes | $scan ms CPU | top -b, one refresh: $topms ms CPU | $(awk -v s="$scan" -v t="$topms" 'BEGIN {printf "%.2f", s / t}') |"
# At rest, side by side with top refreshing every second over the same time.
for mode in polling event; do
  (awk -v c="$(cpu_of top -b -d 1 -n "$rest")" -v s="$rest" 'BEGIN {printf "%.3f", c / s * 100}' >"$topshare") &
  share=$("$build/bench/rest_bench" $mode "$rest" 0 | sed 's/.*: \([0-9.]*\) % of one core.*/\1/')
  wait $!
  top=$(cat "$topshare")
  echo "| at rest, $mode mode, $rest s | $share % of one core | top -b -d 1, same time: $top % | $(awk -v a="$share" -v b="$top" 'BEGIN {printf "%.2f", a / b}') |"
done
# Intake at a cap of 9,999 against a cap of 100: equal rates mean constant
# work per event whatever the size of the list.
small=$("$build/bench/intake_bench" 200000 100 | awk '/^intake/ {print $6}')
"$build/bench/intake_bench" 200000 9999 | while IFS= read -r l; do
  name="${l%%  *}"; value="$(echo "${l#"$name"}" | sed 's/^ *//')"
  case "$name" in
  intake*) rate=$(echo "$value" | awk '{print $1}')
    echo "| $name | $value | with 100 rows shown: $small events/s | $(awk -v a="$rate" -v b="$small" 'BEGIN {printf "%.2f", a / b}') |" ;;
  "rows in the list"*) ;;
  *) echo "| $name | $value | | |" ;;
  esac
done
"$build/bench/report_bench" 9999 21 | awk '
  /build and save/ {t=$(NF-1)} /reference: save plain text/ {r=$(NF-1)}
  END {printf "| report of 9,999 lines, built and saved | %s ms | plain-text save: %s ms | %.2f |\n", t, r, t / r}'
# What a process costs in the tree's history; with BENCH_BEFORE=<build dir>
# holding a history_bench, that build's figure beside it.
history_rows() { "$1/bench/history_bench" | sed -n 's/^\(process history, [^ ].*[^ ]\)  \([0-9]*\) bytes in use.*/\1|\2/p'; }
before_rows=""
if [ -n "${BENCH_BEFORE:-}" ] && [ -x "$BENCH_BEFORE/bench/history_bench" ]; then before_rows=$(history_rows "$BENCH_BEFORE"); fi
history_rows "$build" | while IFS='|' read -r name bytes; do
  before=$(printf '%s\n' "$before_rows" | awk -F'|' -v n="$name" '$1 == n {print $2}')
  if [ -n "$before" ]; then
    echo "| $name, per process | $bytes bytes | before: $before bytes | $(awk -v a="$bytes" -v b="$before" 'BEGIN {printf "%.2f", a / b}') |"
  else
    echo "| $name, per process | $bytes bytes | | |"
  fi
done
