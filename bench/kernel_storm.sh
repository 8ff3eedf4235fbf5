#!/bin/sh
# The capture of short programs under load, each feed side by side with
# forkstat and execsnoop (libbpf-tools) watching the same runs: 2,000
# one-millisecond programs in bursts of 50 every 20 ms while 20 busy loops
# of the user nobody run, each in a session of its own (the kernel shares
# the processors among sessions first). Modes: kernel (the kernel's
# programs in this process, as root), event (the connector, as root) and
# helper as an ordinary user through a copy of the helper given
# cap_bpf,cap_perfmon,cap_net_admin, once with its kernel programs and once
# under a seccomp filter refusing bpf() (set by root, so the copy keeps its
# file capabilities), where it falls back to the connector. forkstat's and execsnoop's columns count
# the probes whose exec they named by its path. Run as root.
#
#   bench/kernel_storm.sh [build dir] [runs] [storms]
set -eu
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-5}"
storms="${3:-plain forkfork latereap deleted}"
user=wendlebench
tmp="$(mktemp -d)"
loops=""
trap 'kill $loops 2>/dev/null || true; rm -rf "$tmp"' EXIT
[ "$(id -u)" -eq 0 ] || { echo "kernel_storm.sh: run as root" >&2; exit 1; }
id "$user" >/dev/null 2>&1 || useradd --no-create-home "$user"

# A copy the user may run, with the helper's capabilities.
mkdir -p "$tmp/copy/bench"
cp "$build/bench/capture_storm" "$tmp/copy/bench/"
cp "$build/wendle-proc-helper" "$tmp/copy/"
cp "$build/tests/nobpf" "$tmp/nobpf"
setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$tmp/copy/wendle-proc-helper"
chmod -R a+rX "$tmp"

for i in $(seq 20); do
  setsid runuser -u nobody -- sh -c 'while :; do :; done' &
  loops="$loops $!"
done
sleep 1

storm_args="--count 2000 --burst 50 --interval-ms 20"
# Probes named by path in a reference tool's output: exec lines whose path
# (forkstat) or first argument (execsnoop) is one of this run's probes.
named() { grep -o '/wendle-storm-[0-9a-f]*' "$1" | sort -u | wc -l; }
row() {
  mode="$1"; storm="$2"; shift 2
  forkstat -e exec -l >"$tmp/forkstat" 2>&1 & fp=$!
  execsnoop >"$tmp/execsnoop" 2>&1 & ep=$!
  sleep 2
  out="$(cd /tmp && "$@" $storm_args --storm "$storm" 2>&1)"
  sleep 1
  kill -INT $fp $ep; wait $fp $ep 2>/dev/null || true
  right="$(echo "$out" | sed -n 's/.*Started with right name, path *\([0-9.]*\) %.*/\1/p')"
  stopped="$(echo "$out" | sed -n 's/.*reported Stopped *\([0-9.]*\) %.*/\1/p')"
  empty="$(echo "$out" | sed -n 's/.*empty name \([0-9]*\), instances Started twice \([0-9]*\).*/\1/p')"
  twice="$(echo "$out" | sed -n 's/.*empty name \([0-9]*\), instances Started twice \([0-9]*\).*/\2/p')"
  over="$(echo "$out" | sed -n 's/.*overflows *\([0-9]*\).*/\1/p')"
  served="$(echo "$out" | sed -n 's/.*(served by \(.*\)), .*/\1/p')"
  fs="$(named "$tmp/forkstat")"; es="$(named "$tmp/execsnoop")"
  echo "| $mode ($served) | $storm | $right % | $stopped % | $empty | $twice | $over | $(echo "scale=2; $fs * 100 / 2000" | bc) % | $(echo "scale=2; $es * 100 / 2000" | bc) % |"
}

echo "| mode (served by) | storm | Started, name and path right | Stopped | empty names | twice | overflows | forkstat, same run | execsnoop, same run |"
echo "|---|---|---|---|---|---|---|---|---|"
for r in $(seq "$runs"); do
  for storm in $storms; do
    row "root, kernel" "$storm" "$build/bench/capture_storm" --mode kernel
    row "root, connector" "$storm" "$build/bench/capture_storm" --mode event
    row "user, helper" "$storm" runuser -u "$user" -- "$tmp/copy/bench/capture_storm" --mode helper
    row "user, helper, bpf() refused" "$storm" "$tmp/nobpf" "$(command -v runuser)" -u "$user" -- \
      "$tmp/copy/bench/capture_storm" --mode helper
  done
done
