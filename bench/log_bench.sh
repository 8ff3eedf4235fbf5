#!/bin/sh
# `wendle --log --json` against forkstat in the same run: both watch while
# churn starts a one-millisecond program at a steady rate; prints the CPU
# time each took (from /proc/PID/stat) as a ratio, and how many of the
# churn's programs the log wrote as Started and as Stopped (nothing lost:
# both equal the number started). Run as root so both read the connector.
# With BENCH_BEFORE=<another build dir>, that build's log watches the same
# churn beside them, for a before/after ratio from one run.
#
#   [BENCH_BEFORE=<build dir>] bench/log_bench.sh [build dir] [rate per second] [seconds]
set -eu
build="${1:-build/release}"
rate="${2:-500}"
secs="${3:-20}"
tmp="$(mktemp -d)"
before="${BENCH_BEFORE:-}"
wl=""
wb=""
fs=""
trap 'kill $wl $wb $fs 2>/dev/null || true; rm -rf "$tmp"' EXIT

# utime + stime of a process, in clock ticks.
cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

prog="$tmp/wendle-churn-$$"
cp "$build/bench/blip" "$prog"
"$build/wendle" --log --json >"$tmp/log" &
wl=$!
if [ -n "$before" ]; then
  "$before/wendle" --log --json >"$tmp/log-before" &
  wb=$!
fi
forkstat -e fork,exec,exit >"$tmp/forkstat" 2>&1 &
fs=$!
sleep 2
w0=$(cpu $wl)
f0=$(cpu $fs)
[ -z "$wb" ] || b0=$(cpu $wb)
"$build/bench/churn" "$rate" "$secs" "$prog" 2>"$tmp/churn"
sleep 1
w1=$(cpu $wl)
f1=$(cpu $fs)
[ -z "$wb" ] || b1=$(cpu $wb)
kill -TERM $wl $wb $fs
wait $wl || true
[ -z "$wb" ] || wait $wb || true
wait $fs 2>/dev/null || true
wl=""
wb=""
fs=""

name=$(basename "$prog" | tr a-z A-Z)
started=$(sed -n 's/.*started \([0-9]*\) in.*/\1/p' "$tmp/churn")
logged_start=$(grep -c "\"name\":\"$name\",\"event\":\"Started\"" "$tmp/log" || true)
logged_stop=$(grep -c "\"name\":\"$name\",\"event\":\"Stopped\"" "$tmp/log" || true)
cat "$tmp/churn"
echo "wendle --log --json CPU ticks $((w1 - w0)), forkstat $((f1 - f0)): ratio $(echo "scale=2; ($w1 - $w0) / ($f1 - $f0)" | bc)"
echo "programs started $started; logged Started $logged_start, Stopped $logged_stop"
if [ -n "$before" ]; then
  echo "before ($before) CPU ticks $((b1 - b0)): to forkstat $(echo "scale=2; ($b1 - $b0) / ($f1 - $f0)" | bc), this build to it $(echo "scale=2; ($w1 - $w0) / ($b1 - $b0)" | bc)"
  echo "before logged Started $(grep -c "\"name\":\"$name\",\"event\":\"Started\"" "$tmp/log-before" || true), Stopped $(grep -c "\"name\":\"$name\",\"event\":\"Stopped\"" "$tmp/log-before" || true)"
fi
# A process whose exec came after the fork's grace period is named after its parent.
echo "logged under the spawner's name: Started $(grep -c '"name":"CHURN","event":"Started"' "$tmp/log" || true), Stopped $(grep -c '"name":"CHURN","event":"Stopped"' "$tmp/log" || true)"
