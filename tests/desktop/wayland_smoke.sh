#!/bin/sh
# Wendle on a real Wayland compositor: a headless sway, started here as an
# ordinary user (sway refuses to run as root, so root starts it as nobody).
# The window must map with the desktop file's app id, the list must fill
# with a program started here, and Ctrl+A, Ctrl+C typed through a virtual
# keyboard must put the rows on the clipboard as Rich Text and plain text.
# Skips (77) where no compositor can start.
set -eu
build="$1"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [ -f "$work/sway.log" ] && tail -20 "$work/sway.log"; [ -f "$work/wendle.log" ] && cat "$work/wendle.log"; exit 1; }

for tool in sway swaymsg wtype wl-paste jq; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done
plugins="$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)"
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 || skip "Qt's Wayland plugin is not installed (qt6-wayland)"

work="$(mktemp -d)"
pids=""
cleanup() {
  # The namespace ends with its first process; unshare itself waits out a
  # TERM, so it gets a KILL too.
  [ -z "${wendle:-}" ] || for c in $(cat "/proc/$wendle/task/$wendle/children" 2>/dev/null); do kill -KILL "$c"; done
  [ -z "${wendle:-}" ] || kill -KILL "$wendle" 2>/dev/null || true
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
runtime="$work/runtime"
mkdir -m 700 "$runtime"
cat >"$work/sway.config" <<EOF
output HEADLESS-1 resolution 1280x800
EOF

# The compositor: no GPU, no input devices, no Xwayland.
as_user=""
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$runtime"
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    $as_user sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids="$!"
i=0
while [ -z "$(ls "$runtime" | grep '^wayland-[0-9]*$' || true)" ]; do
  i=$((i + 1))
  [ $i -le 100 ] || { tail -5 "$work/sway.log"; skip "sway did not start a headless compositor"; }
  kill -0 "$pids" 2>/dev/null || { tail -5 "$work/sway.log"; skip "sway could not start"; }
  sleep 0.1
done
export XDG_RUNTIME_DIR="$runtime"
WAYLAND_DISPLAY="$(ls "$runtime" | grep '^wayland-[0-9]*$' | head -1)"
export WAYLAND_DISPLAY
SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock | head -1)"
export SWAYSOCK
unset DISPLAY

# Wendle on it, with settings of its own, in a PID namespace of its own and
# as the compositor's user, so that it looks at that namespace's /proc alone:
# it sees only the program started below, whatever else runs on the machine.
name="wendlewl$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
upper="$(echo "$name" | tr a-z A-Z)"
cp /bin/sleep "$work/$name"
mkfifo "$work/go"
exec 3<>"$work/go"  # never blocks the test, whatever the other side does
mkdir "$work/config"
userns=""
[ "$(id -u)" -eq 0 ] || userns="--user --map-root-user"
[ -z "$as_user" ] || chown nobody "$work/config"
unshare $userns --pid --fork --mount-proc --kill-child true 2>/dev/null \
  || skip "cannot make a PID namespace here (unshare)"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=wayland \
  unshare $userns --pid --fork --mount-proc --kill-child $as_user sh -c '
    "$1/wendle" &
    read go <"$2/go"
    "$2/$3" 2
    wait' sh "$build" "$work" "$name" >"$work/wendle.log" 2>&1 &
wendle=$!
pids="$wendle $pids"

i=0
until swaymsg -t get_tree | jq -e '.. | objects | select(.app_id? == "io.github.quistel.wendle")' \
        >"$work/view.json" 2>/dev/null; do
  i=$((i + 1))
  [ $i -le 150 ] || fail "no window with the app id io.github.quistel.wendle appeared"
  kill -0 "$wendle" 2>/dev/null || fail "wendle ended"
  sleep 0.1
done
title="$(jq -r '.name' "$work/view.json")"
[ "$title" = Wendle ] || fail "the window's title is '$title'"
echo "window: app_id io.github.quistel.wendle, title '$title', $(jq -r '"\(.rect.width)x\(.rect.height)"' "$work/view.json")"
[ "$(jq -r '.shell' "$work/view.json")" = xdg_shell ] || fail "not a native Wayland window: $(jq -r '.shell' "$work/view.json")"

# The program, seen at its start and its end.
echo go >&3

# Select every row and copy, typed as a user would, until the program's rows
# are on the clipboard. The virtual keyboard stays a while before and after
# the keys: the window takes keys only once the seat has a keyboard.
i=0
while :; do
  wtype -s 800 -M ctrl a -m ctrl -s 100 -M ctrl c -m ctrl -s 300
  if wl-paste -n -t text/plain 2>/dev/null >"$work/plain" && grep -q " $upper Stopped " "$work/plain"; then
    break
  fi
  i=$((i + 1))
  [ $i -le 30 ] || fail "the program's rows never reached the clipboard: $(head -c 300 "$work/plain" 2>/dev/null)"
  sleep 0.5
done
wl-paste -l >"$work/types"
echo "clipboard offers: $(tr '\n' ' ' <"$work/types")"
grep -qx text/rtf "$work/types" || fail "no text/rtf on the clipboard"
grep -qx text/plain "$work/types" || fail "no text/plain on the clipboard"
wl-paste -n -t text/rtf >"$work/rtf"
head -c 6 "$work/rtf" | grep -q '^{\\rtf1' || fail "text/rtf is not Rich Text"
grep -q "$upper" "$work/rtf" || fail "the Rich Text lacks the program's rows"
grep -q " $upper Started " "$work/plain" || fail "no Started row: $(grep "$upper" "$work/plain")"
echo "rows: $(grep -c "$upper" "$work/plain") of $name, $(wc -l <"$work/plain") in all"
echo "PASS"
