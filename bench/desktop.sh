#!/bin/bash
# The whole program as users run it: the real `wendle` with its window shown
# on an X server (Xvfb under openbox), its CPU (user + system of the process
# and of its capture helper, from /proc/PID/stat) side by side with a
# reference measured over the same seconds. Prints rows of the table of
# docs/performance.md.
#   bench/desktop.sh [build dir] [repeats] [seconds at rest] [seconds of churn]
# With BENCH_BEFORE set to another build folder, each run measures that
# build's wendle too, just before this one, and the rows compare the two.
# Needs root (forkstat and the event mode need it) and scripts/install-bench-deps.
set -eu
build="${1:-build/release}"
repeats="${2:-3}"
rest="${3:-30}"
churn="${4:-15}"
storm=10
user=wendlebench

for tool in Xvfb openbox xdotool forkstat execsnoop gnome-system-monitor dbus-run-session top setcap runuser useradd; do
  command -v "$tool" >/dev/null || { echo "desktop.sh: $tool is missing (scripts/install-bench-deps)" >&2; exit 1; }
done
for f in wendle wendle-proc-helper bench/churn bench/blip bench/xprobe; do
  [ -x "$build/$f" ] || { echo "desktop.sh: $build/$f is missing" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "desktop.sh: run as root (forkstat and the event mode need it)" >&2; exit 1; }
build=$(cd "$build" && pwd)
unset QT_QPA_PLATFORM
# The machine is shared with builds: the program, its references and the X
# server run a little above them, and the spawners below (nice 10), so that
# the figures show what the program needs rather than its share of a queue.
renice -n -5 -p $$ >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
started=()  # every process this script starts, ended by its PID
cleanup() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same two files serve both modes. Root uses the process connector and
# fanotify itself; the ordinary user gets the connector through the helper,
# which holds cap_net_admin.
mkdir -m 755 "$work/bin"
cp "$build/wendle" "$build/wendle-proc-helper" "$work/bin/"
setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$work/bin/wendle-proc-helper"
modes="root user"
if [ -n "${BENCH_BEFORE:-}" ]; then
  mkdir -m 755 "$work/bin-before"
  cp "$BENCH_BEFORE/wendle" "$BENCH_BEFORE/wendle-proc-helper" "$work/bin-before/"
  setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$work/bin-before/wendle-proc-helper"
  modes="root-before root user-before user"
fi
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"

# The new-row probe starts a program whose name is wider than any other in
# the list, and looks for its text right of where the other names end.
cp "$build/bench/blip" "$work/bin/WWWWWWWWWWWWWWW"
cp "$build/bench/blip" "$build/bench/churn" "$work/bin/"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Quistel\Wendle\MainForm]' \
  '"UpDownMaxCount_Position"=dword:0000270f' >"$work/cap-9999.reg"
# Its window shows Started and Stopped only: the names of Accessed rows
# (the machine's own programs) may be as wide.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Quistel\Wendle\MainForm]' \
  '"cbShowAppAccess_Checked"="FALSE"' >"$work/no-accessed.reg"

# About 1,000 processes on the machine.
have=$(ls -d /proc/[0-9]* 2>/dev/null | wc -l)
for _ in $(seq 1 $((1000 - have))); do sleep 100000 & started+=($!); done

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -ac >"$work/xvfb.log" 2>&1 & started+=($!)
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox --config-file /dev/null >"$work/openbox.log" 2>&1 & started+=($!)
sleep 1

hz=$(getconf CLK_TCK)
ticks() {  # user + system CPU ticks of the given PIDs, without starting a process
  local sum=0 p line
  for p in "$@"; do
    read -r line 2>/dev/null <"/proc/$p/stat" || continue
    set -- ${line##*) }
    sum=$((sum + ${12} + ${13}))
  done
  echo "$sum"
}
now() { echo "$EPOCHREALTIME"; }
lastpid() {  # processes and threads the kernel has made since boot (/proc/stat)
  local key value
  while read -r key value; do
    [ "$key" = processes ] && { echo "$value"; return; }
  done </proc/stat
}
per_second() {  # what the kernel made between two lastpid readings, per second
  awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN {printf "%.0f", (b - a) / s}'
}
alive() {  # complains when Wendle or its helper ended during a figure
  local p
  for p in "$wpid" $whelper; do
    kill -0 "$p" 2>/dev/null || { echo "desktop.sh: process $p ($1) has ended" >&2; echo "$1 ended" >>"$work/ended.log"; }
  done
}
share() {  # ticks seconds -> % of one core
  awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN {printf "%.2f", t / hz / s * 100}'
}

# GNOME System Monitor with its Processes tab shown, at its default refresh,
# and execsnoop writing to a file: references beside each figure, over the
# same seconds. The monitor runs for the whole script, in a D-Bus session of
# its own.
dbus-run-session -- gnome-system-monitor -p >"$work/gsm.log" 2>&1 & started+=($!)
gsm=""
for _ in $(seq 1 100); do gsm=$(pgrep -n -x gnome-system-mo || true); [ -n "$gsm" ] && break; sleep 0.1; done
[ -n "$gsm" ] || { echo "desktop.sh: GNOME System Monitor did not start (see $work/gsm.log)" >&2; exit 1; }
started+=("$gsm")
# Its window must be up before Wendle's, which then takes the focus.
timeout 30 xdotool search --sync --onlyvisible --pid "$gsm" >/dev/null ||
  { echo "desktop.sh: GNOME System Monitor shows no window (see $work/gsm.log)" >&2; exit 1; }
execsnoop >"$work/execsnoop.log" 2>&1 & esnoop=$!
started+=("$esnoop")

wpid=""
wwin=""
whelper=""
start_wendle() {  # mode (root or user, with -before for the other build) [settings file]
  local cfg="$work/config-$1-$RANDOM"
  local runtime="$work/run-$1-$RANDOM"
  local bin="$work/bin"
  [ "${1%-before}" = "$1" ] || bin="$work/bin-before"
  mkdir -m 700 "$cfg" "$runtime"
  if [ -n "${2:-}" ]; then
    mkdir -m 700 "$cfg/Quistel"
    cp "$2" "$cfg/Quistel/Wendle.reg"
    # Only the ordinary user's: root's window refuses to save into a folder
    # another user owns, and says so when it closes.
    if [ "${1%-before}" = user ]; then chown -R "$user" "$cfg/Quistel"; fi
  fi
  if [ "${1%-before}" = root ]; then
    env XDG_CONFIG_HOME="$cfg" XDG_RUNTIME_DIR="$runtime" "$bin/wendle" >"$work/wendle-$1.log" 2>&1 &
    wpid=$!
  else
    chown "$user" "$cfg" "$runtime"
    runuser -u "$user" -- env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$cfg" XDG_RUNTIME_DIR="$runtime" \
      HOME="$cfg" "$bin/wendle" >"$work/wendle-$1.log" 2>&1 &
    local outer=$!
    started+=("$outer")
    for _ in $(seq 1 50); do wpid=$(pgrep -P "$outer" -x wendle || true); [ -n "$wpid" ] && break; sleep 0.1; done
  fi
  started+=("$wpid")
  wwin=$(timeout 20 xdotool search --sync --onlyvisible --pid "$wpid" --name '^Wendle' | head -1)
  xdotool windowactivate --sync "$wwin" >/dev/null 2>&1 || true
  whelper=$(pgrep -P "$wpid" || true)
  if [ "${1%-before}" = user ] && [ -z "$whelper" ]; then
    echo "desktop.sh: the user's wendle runs without its helper" >&2
    exit 1
  fi
  sleep 5  # start-up and the first scans are not part of any figure
}
stop_wendle() {
  kill "$wpid" 2>/dev/null || true
  while kill -0 "$wpid" 2>/dev/null; do sleep 0.1; done
}

results="$work/results"
: >"$results"
: >"$work/rates.log"
: >"$work/memory.log"
record() {  # key wendle-share reference-share [execsnoop-share gsm-share]
  echo "$1 $2 $3 ${4:-0} ${5:-0}" >>"$results"
}

# Wendle and `top -b -d 1` over the same seconds.
measure_rest() {
  top -b -d 1 >/dev/null & local tp=$!
  started+=("$tp")
  sleep 2
  local w0 t0 s0 w1 t1 s1 e0 e1 g0 g1
  w0=$(ticks "$wpid" $whelper); t0=$(ticks "$tp"); e0=$(ticks "$esnoop"); g0=$(ticks "$gsm"); s0=$(now); p0=$(lastpid)
  sleep "$rest"
  w1=$(ticks "$wpid" $whelper); t1=$(ticks "$tp"); e1=$(ticks "$esnoop"); g1=$(ticks "$gsm"); s1=$(now); p1=$(lastpid)
  kill "$tp"; wait "$tp" 2>/dev/null || true
  alive "$1"
  local secs; secs=$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')
  record "$1" "$(share $((w1 - w0)) "$secs")" "$(share $((t1 - t0)) "$secs")" \
    "$(share $((e1 - e0)) "$secs")" "$(share $((g1 - g0)) "$secs")"
  echo "$1 0 $(per_second "$p0" "$p1" "$secs")" >>"$work/rates.log"
}

# Wendle and forkstat logging the same programs to a file, over the seconds
# of a churn of `rate` programs a second.
measure_churn() {  # key rate seconds
  forkstat -e fork,exec,exit >"$work/forkstat.log" 2>&1 & local fp=$!
  started+=("$fp")
  sleep 1
  local w0 f0 s0 w1 f1 s1 e0 e1 g0 g1
  w0=$(ticks "$wpid" $whelper); f0=$(ticks "$fp"); e0=$(ticks "$esnoop"); g0=$(ticks "$gsm"); s0=$(now); p0=$(lastpid)
  # The spawners at a lower priority: a storm then takes the CPU that the
  # program and its reference leave, rather than an equal share with each
  # of twenty spawners, which would measure the scheduler.
  nice -n 15 "$build/bench/churn" "$2" "$3" "$build/bench/blip" 2>>"$work/churn.log"
  w1=$(ticks "$wpid" $whelper); f1=$(ticks "$fp"); e1=$(ticks "$esnoop"); g1=$(ticks "$gsm"); s1=$(now); p1=$(lastpid)
  kill "$fp"; wait "$fp" 2>/dev/null || true
  alive "$1"
  local secs; secs=$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')
  record "$1" "$(share $((w1 - w0)) "$secs")" "$(share $((f1 - f0)) "$secs")" \
    "$(share $((e1 - e0)) "$secs")" "$(share $((g1 - g0)) "$secs")"
  # The rate the spawners kept, and every PID the machine handed out (its
  # own builds and services included): what the program had to take in.
  echo "$1 $(tail -1 "$work/churn.log" | sed -n 's/.*(\([0-9]*\) a second.*/\1/p') $(per_second "$p0" "$p1" "$secs")" \
    >>"$work/rates.log"
}

# Key presses answered: p99 and longest, at rest and during a storm.
keys() {  # key count
  local out
  out=$("$build/bench/xprobe" keys "$wwin" "$2" 100 2>&1 >/dev/null | tail -1)
  record "$1" "$(echo "$out" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')" \
    "$(echo "$out" | sed -n 's/.*longest \([0-9.]*\) ms.*/\1/p')"
}

measure_storm() {  # mode
  measure_churn "$1.storm" 2000 "$storm"
  # A second storm for the key presses: each pauses the window until the
  # next, so the CPU of this one is not a figure.
  keys "$1.keys-rest" 40
  # Presses spread over the storm, which starts a second from now.
  (sleep 1.5 && exec "$build/bench/xprobe" keys "$wwin" 80 100 >>"$work/storm-presses.log" 2>"$work/storm-keys.log") &
  local kp=$!
  started+=("$kp")
  measure_churn "$1.storm-keys" 2000 "$storm"
  wait "$kp" || true
  local out; out=$(tail -1 "$work/storm-keys.log")
  record "$1.keys-storm" "$(echo "$out" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')" \
    "$(echo "$out" | sed -n 's/.*longest \([0-9.]*\) ms.*/\1/p')"
}

# How long a new row takes to be seen, from outside: at rest and in a churn
# of 50 programs a second. The rectangle is the right part of the Process
# Name column over the rows of the window at its first size (column widths
# as they start), where no other name of these runs reaches.
measure_rows() {  # mode
  local probe=("$build/bench/xprobe" rows "$wwin" 150 66 70 160 30 200 "$work/bin/WWWWWWWWWWWWWWW" "$build/bench/blip")
  local out
  out=$("${probe[@]}" 2>&1 >>"$work/rows.log" | tail -2)
  echo "$1.rows-rest: $out" >>"$work/rows-summary.log"
  record_rows "$1.rows-rest" "$out"
  nice -n 15 "$build/bench/churn" 50 30 "$build/bench/blip" 2>/dev/null & local cp=$!
  started+=("$cp")
  sleep 1
  out=$("${probe[@]}" 2>&1 >>"$work/rows.log" | tail -2)
  kill "$cp" 2>/dev/null || true; wait "$cp" 2>/dev/null || true
  echo "$1.rows-churn: $out" >>"$work/rows-summary.log"
  record_rows "$1.rows-churn" "$out"
}
record_rows() {  # key probe-output: p99, longest, not seen, unmeasurable
  record "$1" "$(echo "$2" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')" \
    "$(echo "$2" | sed -n 's/.*longest \([0-9.]*\) ms.*/\1/p')" \
    "$(echo "$2" | sed -n 's/.* \([0-9]*\) not seen in 2 s.*/\1/p')" \
    "$(echo "$2" | sed -n 's/^rows: \([0-9]*\) unmeasurable.*/\1/p' | head -1)"
}

# Memory (VmRSS) of the window as users keep it: filled to 9,999 rows, then
# after a storm of another user's programs, once that has passed. Each is
# read 15 s after its programs: the capture remembers for 10 s that a
# process ended, and hands the heap back when that is let go.
# bench/memory.sh reads it at more moments, for builds side by side.
measure_memory() {  # mode
  nice -n 15 "$build/bench/churn" 500 15 "$build/bench/blip" 2>/dev/null
  sleep 15
  local filled; filled=$(rss "$wpid")
  runuser -u nobody -- nice -n 15 "$work/bin/churn" 2000 "$storm" "$work/bin/blip" 2>/dev/null
  sleep 15
  local after; after=$(rss "$wpid")
  echo "$1.memory $filled $after" >>"$work/memory.log"
}
rss() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

for r in $(seq 1 "$repeats"); do
  for mode in $modes; do
    echo "desktop.sh: run $r of $repeats, $mode" >&2
    start_wendle "$mode"
    measure_rest "$mode.rest"
    measure_churn "$mode.churn50" 50 "$churn"
    measure_churn "$mode.churn500" 500 "$churn"
    measure_storm "$mode"
    xdotool windowminimize --sync "$wwin"
    sleep 1
    measure_churn "$mode.min50" 50 "$churn"
    measure_churn "$mode.min500" 500 "$churn"
    xdotool windowactivate --sync "$wwin" >/dev/null 2>&1 || true
    "$build/bench/xprobe" cover 2>/dev/null & cp=$!
    started+=("$cp")
    sleep 1
    measure_churn "$mode.cov50" 50 "$churn"
    measure_churn "$mode.cov500" 500 "$churn"
    kill "$cp"; wait "$cp" 2>/dev/null || true
    stop_wendle
    start_wendle "$mode" "$work/no-accessed.reg"
    measure_rows "$mode"
    stop_wendle
    start_wendle "$mode" "$work/cap-9999.reg"
    measure_memory "$mode"
    stop_wendle
  done
done
if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP"
  cp "$results" "$work"/*.log "$BENCH_KEEP/" 2>/dev/null || echo "desktop.sh: could not keep the figures in $BENCH_KEEP" >&2
fi

# Median and range of each figure over the runs; ratios are taken within a
# run, then summarised.
awk -v runs="$repeats" -v rest="$rest" -v churn="$churn" -v storm="$storm" -v modes="$modes" '
function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sort(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function summary(key, what,   i, n, w, f, q, e, g, qg, mg) {
  n = cnt[key]; if (!n) return ""
  for (i = 1; i <= n; i++) {
    w[i] = W[key, i]; f[i] = F[key, i]; q[i] = (F[key, i] > 0 ? W[key, i] / F[key, i] : 0)
    e[i] = E[key, i]; g[i] = G[key, i]; qg[i] = (G[key, i] > 0 ? W[key, i] / G[key, i] : 0)
  }
  m = med(q, n); sort(q, n); mg = med(qg, n)
  return sprintf("%.2f %% | %s %.2f %% | **%.2f** (%.2f-%.2f) | %.2f %% | %.2f %%, ratio **%.2f**", med(w, n), what, med(f, n), m, q[1], q[n], med(e, n), med(g, n), mg)
}
function unseen(key,   i, n, a, b) {  # markers not seen, and unmeasurable under load, over the runs
  n = cnt[key]; if (!n) return ""
  for (i = 1; i <= n; i++) { a += E[key, i]; b += G[key, i] }
  return sprintf("%d not seen, %d unmeasurable", a, b)
}
function rel(a, b,   i, n, q) {  # (a / its reference) / (b / its reference), run by run
  n = cnt[a]; if (!n || cnt[b] != n) return ""
  for (i = 1; i <= n; i++) q[i] = (W[b, i] > 0 && F[a, i] > 0 ? (W[a, i] / F[a, i]) / (W[b, i] / F[b, i]) : 0)
  m = med(q, n); sort(q, n)
  return sprintf("**%.2f** (%.2f-%.2f)", m, q[1], q[n])
}
function reached(key,   i, n, r, t) {  # rates kept and seen, medians of the runs
  n = rc[key]; if (!n) return "?"
  for (i = 1; i <= n; i++) { r[i] = R[key, i]; t[i] = T[key, i] }
  return sprintf("%d reached, %d PIDs/s in all", med(r, n), med(t, n))
}
function background(key,   i, n, t) {
  n = rc[key]; if (!n) return "?"
  for (i = 1; i <= n; i++) t[i] = T[key, i]
  return sprintf("%d", med(t, n))
}
function keys(key,   i, n, p, l) {
  n = cnt[key]; if (!n) return ""
  for (i = 1; i <= n; i++) { p[i] = W[key, i]; l[i] = F[key, i] }
  m = med(p, n); sort(l, n)
  return sprintf("p99 %.0f ms, longest %.0f ms", m, l[n])
}
FILENAME ~ /rates/ { k = $1; rc[k]++; R[k, rc[k]] = $2; T[k, rc[k]] = $3; next }
FILENAME ~ /memory/ { k = $1; mc[k]++; MF[k, mc[k]] = $2; MA[k, mc[k]] = $3; next }
{ k = $1; cnt[k]++; W[k, cnt[k]] = $2; F[k, cnt[k]] = $3; E[k, cnt[k]] = $4; G[k, cnt[k]] = $5 }
END {
  nmodes = split(modes, mode, " ")
  name["root"] = "root, event mode"; name["user"] = "user, helper"
  name["root-before"] = "root, event mode, before"; name["user-before"] = "user, helper, before"
  for (i = 1; i <= nmodes; i++) {
    md = mode[i]; nm = name[md]
    printf "| at rest, ~1,000 processes, %d s (machine: %s PIDs/s) (%s) | %s |\n", rest, background(md ".rest"), nm, summary(md ".rest", "`top -b -d 1`:")
    printf "| churn 50 programs/s (%s), shown (%s) | %s |\n", reached(md ".churn50"), nm, summary(md ".churn50", "forkstat:")
    printf "| churn 500 programs/s (%s), shown (%s) | %s |\n", reached(md ".churn500"), nm, summary(md ".churn500", "forkstat:")
    printf "| storm 2,000 programs/s (%s), %d s (%s) | %s |\n", reached(md ".storm"), storm, nm, summary(md ".storm", "forkstat:")
    printf "| key press answered during the storm (%s) | %s | at rest, same run: %s | |\n", nm, keys(md ".keys-storm"), keys(md ".keys-rest")
    printf "| churn 50/s (%s), minimised (%s) | %s |\n", reached(md ".min50"), nm, summary(md ".min50", "forkstat:")
    printf "| churn 500/s (%s), minimised (%s) | %s |\n", reached(md ".min500"), nm, summary(md ".min500", "forkstat:")
    printf "| churn 50/s (%s), covered (%s) | %s |\n", reached(md ".cov50"), nm, summary(md ".cov50", "forkstat:")
    printf "| churn 500/s (%s), covered (%s) | %s |\n", reached(md ".cov500"), nm, summary(md ".cov500", "forkstat:")
    printf "| new row seen after its program started (%s) | at rest: %s (%s) | churn 50/s: %s (%s) | |\n", nm, keys(md ".rows-rest"), unseen(md ".rows-rest"), keys(md ".rows-churn"), unseen(md ".rows-churn")
    k = md ".memory"
    if (mc[k]) {
      for (j = 1; j <= mc[k]; j++) { mf[j] = MF[k, j]; ma[j] = MA[k, j]; md2[j] = MA[k, j] - MF[k, j] }
      printf "| memory, VmRSS (%s) | %.1f MB with 9,999 rows | %.1f MB after a storm of other users'"'"' programs (each 15 s after) | %+.1f MB (median of the runs) |\n", nm, med(mf, mc[k]), med(ma, mc[k]), med(md2, mc[k])
    }
    printf "| minimised / shown, 50 and 500/s (%s) | %s and %s | ratios to forkstat, same run | |\n", nm, rel(md ".min50", md ".churn50"), rel(md ".min500", md ".churn500")
  }
  # This build against the one before, each to its reference, run by run.
  for (i = 1; i <= nmodes; i++) {
    md = mode[i]; if (md ~ /-before$/ || !((md "-before.rest", 1) in W)) continue
    split("rest churn50 churn500 storm min50 min500 cov50 cov500", fig, " ")
    split("at rest|churn 50/s, shown|churn 500/s, shown|storm|churn 50/s, minimised|churn 500/s, minimised|churn 50/s, covered|churn 500/s, covered", label, "|")
    for (j = 1; j <= 8; j++)
      printf "| %s, this build / the one before (%s) | %s | each to its reference, same run | |\n", label[j], name[md], rel(md "." fig[j], md "-before." fig[j])
  }
}' "$work/rates.log" "$work/memory.log" "$results"
