#!/bin/sh
# `wendle --log --json` against forkstat in the same run: both watch while
# churn starts a one-millisecond program at a steady rate; prints the CPU
# time each took (from /proc/PID/stat) as a ratio, and how many of the
# churn's programs the log wrote as Started and as Stopped (nothing lost:
# both equal the number started). Run as root so both read the connector.
#
#   bench/log_bench.sh [build dir] [rate per second] [seconds]
set -eu
build="${1:-build/release}"
rate="${2:-500}"
secs="${3:-20}"
tmp="$(mktemp -d)"
wl=""
fs=""
trap 'kill $wl $fs 2>/dev/null || true; rm -rf "$tmp"' EXIT

# utime + stime of a process, in clock ticks.
cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

prog="$tmp/wendle-churn-$$"
cp "$build/bench/blip" "$prog"
"$build/wendle" --log --json >"$tmp/log" &
wl=$!
forkstat -e fork,exec,exit >"$tmp/forkstat" 2>&1 &
fs=$!
sleep 2
w0=$(cpu $wl)
f0=$(cpu $fs)
"$build/bench/churn" "$rate" "$secs" "$prog" 2>"$tmp/churn"
sleep 1
w1=$(cpu $wl)
f1=$(cpu $fs)
kill -TERM $wl $fs
wait $wl || true
wait $fs 2>/dev/null || true
wl=""
fs=""

name=$(basename "$prog" | tr a-z A-Z)
started=$(sed -n 's/.*started \([0-9]*\) in.*/\1/p' "$tmp/churn")
logged_start=$(grep -c "\"name\":\"$name\",\"event\":\"Started\"" "$tmp/log" || true)
logged_stop=$(grep -c "\"name\":\"$name\",\"event\":\"Stopped\"" "$tmp/log" || true)
cat "$tmp/churn"
echo "wendle --log --json CPU ticks $((w1 - w0)), forkstat $((f1 - f0)): ratio $(echo "scale=2; ($w1 - $w0) / ($f1 - $f0)" | bc)"
echo "programs started $started; logged Started $logged_start, Stopped $logged_stop"
# A process whose exec came after the fork's grace period is named after its parent.
echo "logged under the spawner's name: Started $(grep -c '"name":"CHURN","event":"Started"' "$tmp/log" || true), Stopped $(grep -c '"name":"CHURN","event":"Stopped"' "$tmp/log" || true)"
