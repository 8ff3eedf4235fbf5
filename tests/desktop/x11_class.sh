#!/bin/sh
# On X11 a dock matches a window to its menu entry by WM_CLASS: the class
# the real window gets on an X server (Xvfb) must be the desktop file's
# StartupWMClass. Skips (77) without Xvfb or xprop.
set -eu
build="$1"
desktop="$2"
skip() { echo "SKIP: $*"; exit 77; }
for tool in Xvfb xprop xdotool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done
work="$(mktemp -d)"
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$work/wendle.log"; exit 1; }

. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work" || skip "Xvfb did not start"
pids="$XVFB_PID"

mkdir "$work/config"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$build/wendle" >"$work/wendle.log" 2>&1 &
wendle=$!
pids="$wendle $pids"
i=0
until window="$(xdotool search --all --pid "$wendle" --name '^Wendle$' 2>/dev/null | head -1)" && [ -n "$window" ]; do
  i=$((i + 1)); [ $i -le 150 ] || fail "no window named Wendle appeared"
  kill -0 "$wendle" 2>/dev/null || fail "wendle ended"
  sleep 0.1
done
class="$(xprop -id "$window" WM_CLASS)"
echo "$class"
wanted="$(sed -n 's/^StartupWMClass=//p' "$desktop")"
[ -n "$wanted" ] || fail "$desktop has no StartupWMClass"
echo "$class" | grep -q "^WM_CLASS(STRING) = \"[^\"]*\", \"$wanted\"\$" || fail "the window's class is not $wanted"
grep -qx "StartupNotify=true" "$desktop" || fail "$desktop does not announce startup notification"
echo PASS
