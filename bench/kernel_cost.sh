#!/bin/sh
# CPU of `wendle --log --json` writing to a file against forkstat's, both
# watching the same churn of one-millisecond programs over the same seconds
# (utime + stime from /proc/PID/stat; the capture helper's counted with the
# log's). As root the log reads the kernel's programs itself; as an
# ordinary user through a copy of the helper given cap_bpf,cap_perfmon.
# Run as root (forkstat needs it). With BENCH_BEFORE set to another build
# folder, each rate measures that build's log too, just before this one's,
# against forkstat over its own seconds.
#
#   bench/kernel_cost.sh [build dir] [seconds] [rates]
set -eu
build="$(cd "${1:-build/release}" && pwd)"
secs="${2:-10}"
rates="${3:-50 500}"
user=wendlebench
tmp="$(mktemp -d)"
pids=""
trap 'kill $pids 2>/dev/null || true; rm -rf "$tmp"' EXIT
id "$user" >/dev/null 2>&1 || useradd --no-create-home "$user"
mkdir -p "$tmp/copy" "$tmp/config"
cp "$build/wendle" "$build/wendle-log" "$build/wendle-proc-helper" "$tmp/copy/"
setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$tmp/copy/wendle-proc-helper"
whos="root user"
if [ -n "${BENCH_BEFORE:-}" ]; then
  before="$(cd "$BENCH_BEFORE" && pwd)"
  mkdir -p "$tmp/before"
  cp "$before/wendle" "$before/wendle-log" "$before/wendle-proc-helper" "$tmp/before/"
  setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$tmp/before/wendle-proc-helper"
  whos="root-before root user-before user"
fi
# A name of this run's own: others may run this bench, or their churn, meanwhile.
churn="wendle-churn-$$"
cp "$build/bench/blip" "$tmp/$churn"
chmod -R a+rwX "$tmp"

cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# The log and its helper, if any.
tree_cpu() { t=$(cpu "$1"); for c in $(pgrep -P "$1" || true); do t=$((t + $(cpu "$c"))); done; echo "$t"; }

echo "| who | programs/s | wendle --log --json CPU ticks | forkstat CPU ticks | ratio | Started logged / run |"
echo "|---|---|---|---|---|---|"
for rate in $rates; do
  for who in $whos; do
    copy="$tmp/copy"
    case "$who" in *-before) copy="$tmp/before" ;; esac
    if [ "${who%-before}" = root ]; then
      XDG_CONFIG_HOME="$tmp/config" "$copy/wendle" --log --json >"$tmp/log" 2>"$tmp/err" &
    else
      runuser -u "$user" -- env XDG_CONFIG_HOME="$tmp/config" "$copy/wendle" --log --json >"$tmp/log" 2>"$tmp/err" &
    fi
    wl=$!
    forkstat -e fork,exec,exit >"$tmp/forkstat" 2>&1 &
    fs=$!
    pids="$wl $fs"
    sleep 2
    # runuser and wendle exec on: the log is the process reading the events.
    log=$(pgrep -f "$copy/wendle-log" | head -1)
    w0=$(tree_cpu "$log"); f0=$(cpu $fs)
    "$build/bench/churn" "$rate" "$secs" "$tmp/$churn" 2>"$tmp/churn"
    sleep 1
    w1=$(tree_cpu "$log"); f1=$(cpu $fs)
    kill -TERM $wl $fs 2>/dev/null || true; wait $wl 2>/dev/null || true; wait $fs 2>/dev/null || true
    pids=""
    started=$(sed -n 's/.*started \([0-9]*\) in.*/\1/p' "$tmp/churn")
    logged=$(grep -c "\"name\":\"$(echo "$churn" | tr a-z A-Z)\",\"event\":\"Started\"" "$tmp/log" || true)
    echo "| $who ($(head -n 1 "$tmp/err")) | $rate | $((w1 - w0)) | $((f1 - f0)) | $(echo "scale=2; ($w1 - $w0) / ($f1 - $f0)" | bc) | $logged / $started |"
  done
done
