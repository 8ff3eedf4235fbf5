#!/bin/bash
# The window's memory as users keep it, for one or more builds side by side:
# each build's real `wendle` shown on the same Xvfb (under openbox) with a
# line cap of 9,999, all of them watching the same programs over the same
# seconds, as root (kernel feed in process) and, with BENCH_USER=1, as an
# ordinary user through the capture helper. Prints VmRSS and anonymous RSS:
# filled to 9,999 rows by a churn of 500 programs a second, then after each
# of two storms of nobody's programs (2,000 a second for 10 s), 5 s and 20 s
# after it ended (the capture remembers ended processes for 10 s).
#   bench/memory.sh BUILD [BUILD...]
# Needs root, Xvfb and openbox (scripts/install-bench-deps). The window
# lists every process of the machine: on a shared machine the figures move
# with its load, so read the builds against each other, not across runs.
set -eu
[ $# -ge 1 ] || { echo "usage: bench/memory.sh BUILD [BUILD...]" >&2; exit 2; }
for tool in Xvfb openbox setcap runuser useradd; do
  command -v "$tool" >/dev/null || { echo "memory.sh: $tool is missing (scripts/install-bench-deps)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "memory.sh: run as root (the event mode needs it)" >&2; exit 1; }
builds=()
for b in "$@"; do
  for f in wendle wendle-proc-helper bench/churn bench/blip; do
    [ -x "$b/$f" ] || { echo "memory.sh: $b/$f is missing" >&2; exit 1; }
  done
  builds+=("$(cd "$b" && pwd)")
done
unset QT_QPA_PLATFORM
user=wendlebench

work=$(mktemp -d)
chmod 755 "$work"
started=()
cleanup() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
mkdir -m 755 "$work/bin"
cp "${builds[0]}/bench/churn" "${builds[0]}/bench/blip" "$work/bin/"

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -ac >"$work/xvfb.log" 2>&1 & started+=($!)
sleep 1
openbox --config-file /dev/null >"$work/openbox.log" 2>&1 & started+=($!)
sleep 1

modes="root"
[ -n "${BENCH_USER:-}" ] && modes="root user"
names=()
pids=()
i=0
for b in "${builds[@]}"; do
  for mode in $modes; do
    i=$((i + 1))
    dir="$work/w$i"
    mkdir -m 755 "$dir"
    cp "$b/wendle" "$b/wendle-proc-helper" "$dir/"
    setcap cap_bpf,cap_perfmon,cap_net_admin+ep "$dir/wendle-proc-helper"
    mkdir -p -m 700 "$dir/config/Quistel" "$dir/run"
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Quistel\Wendle\MainForm]' \
      '"UpDownMaxCount_Position"=dword:0000270f' >"$dir/config/Quistel/Wendle.reg"
    if [ "$mode" = root ]; then
      env XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" "$dir/wendle" >"$dir/wendle.log" 2>&1 &
      pid=$!
    else
      chown -R "$user" "$dir/config" "$dir/run"
      runuser -u "$user" -- env DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" \
        HOME="$dir/config" "$dir/wendle" >"$dir/wendle.log" 2>&1 &
      outer=$!
      started+=("$outer")
      pid=""
      for _ in $(seq 1 50); do pid=$(pgrep -P "$outer" -x wendle || true); [ -n "$pid" ] && break; sleep 0.1; done
      [ -n "$pid" ] || { echo "memory.sh: the user's wendle did not start (see $dir/wendle.log)" >&2; exit 1; }
    fi
    started+=("$pid")
    pids+=("$pid")
    names+=("$b ($mode)")
  done
done
sleep 8  # start-up and the first scans

header="| moment"
rule="|---"
for n in "${names[@]}"; do header+=" | $n: VmRSS / anonymous, MB"; rule+="|---"; done
echo "$header |"
echo "$rule|"
row() {  # label
  local line="| $1" p
  for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "memory.sh: wendle $p has ended" >&2; exit 1; }
    line+=$(awk '/^VmRSS/ {v = $2} /^RssAnon/ {a = $2} END {printf " | %.1f / %.1f", v / 1024, a / 1024}' "/proc/$p/status")
  done
  echo "$line |"
}
row "started"
nice -n 15 "$work/bin/churn" 500 15 "$work/bin/blip" 2>/dev/null
sleep 3
row "filled: 3 s after the churn"
sleep 17
row "filled: 20 s after"
for s in 1 2; do
  runuser -u nobody -- nice -n 15 "$work/bin/churn" 2000 10 "$work/bin/blip" 2>/dev/null
  sleep 5
  row "storm $s: 5 s after"
  sleep 15
  row "storm $s: 20 s after"
done
