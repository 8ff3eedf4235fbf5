#!/bin/bash
# The window's memory over a long steady churn: the real `wendle` (root,
# event mode) shown on Xvfb with a line cap of 9,999, programs started at a
# steady rate, its VmRSS and anonymous RSS printed each minute.
#   bench/soak.sh [build dir] [minutes] [programs a second]
# Needs root, Xvfb and openbox (scripts/install-bench-deps).
set -eu
build="${1:-build/release}"
minutes="${2:-60}"
rate="${3:-100}"
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "soak.sh: $tool is missing (scripts/install-bench-deps)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "soak.sh: run as root (the event mode needs it)" >&2; exit 1; }
build=$(cd "$build" && pwd)
unset QT_QPA_PLATFORM

work=$(mktemp -d)
started=()
cleanup() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & started+=($!)
sleep 1
openbox --config-file /dev/null >"$work/openbox.log" 2>&1 & started+=($!)
sleep 1

mkdir -p -m 700 "$work/config/Quistel" "$work/run"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Quistel\Wendle\MainForm]' \
  '"UpDownMaxCount_Position"=dword:0000270f' >"$work/config/Quistel/Wendle.reg"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" "$build/wendle" >"$work/wendle.log" 2>&1 &
wpid=$!
started+=("$wpid")
sleep 5
nice -n 15 "$build/bench/churn" "$rate" 0 "$build/bench/blip" 2>/dev/null & started+=($!)

echo "| minute | VmRSS, MB | anonymous, MB |"
echo "|---|---|---|"
for m in $(seq 0 "$minutes"); do
  kill -0 "$wpid" 2>/dev/null || { echo "soak.sh: wendle has ended (see $work/wendle.log)" >&2; exit 1; }
  awk -v m="$m" '/^VmRSS/ {v = $2} /^RssAnon/ {a = $2} END {printf "| %d | %.1f | %.1f |\n", m, v / 1024, a / 1024}' \
    "/proc/$wpid/status"
  [ "$m" -lt "$minutes" ] && sleep 60
done
