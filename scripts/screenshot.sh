#!/bin/sh
# Makes the README's pictures of the window, docs/screenshots/window-light.png
# and window-dark.png, from the program itself on a virtual X display (Xvfb
# under openbox), so that they show what the program shows. The window lists
# a few programs this script runs in a PID namespace of its own: nothing of
# the machine's own processes shows. The dark one is what a user of a dark
# Qt colour scheme sees (qt6ct's "darker").
#
#   scripts/screenshot.sh [BUILD_DIR]     (default build/release)
#
# Needs Xvfb, openbox, xdotool, xwd (x11-apps), netpbm and qt6ct
# (scripts/install-deps), and root or user namespaces for unshare.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
out="$root/docs/screenshots"

if [ -z "${WENDLE_SHOT_INSIDE:-}" ]; then
  for tool in Xvfb openbox xdotool xwd xwdtopnm pnmtopng unshare; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps)"; exit 1; }
  done
  [ -x "$build/wendle" ] || { echo "screenshot: no $build/wendle: build first"; exit 1; }
  mkdir -p "$out"
  . "$root/tests/desktop/alone.sh"
  for scheme in light dark; do
    work="$(mktemp -d)"
    chmod 755 "$work"
    mkdir -m 700 "$work/home"
    status=0
    WENDLE_SHOT_INSIDE="$work/home" WENDLE_SHOT_SCHEME="$scheme" alone "$work/home" sh "$0" "$build" || status=$?
    [ $status -eq 0 ] && cp "$work/home/window.png" "$out/window-$scheme.png"
    rm -rf "$work"
    [ $status -eq 0 ] || exit $status
    echo "wrote $out/window-$scheme.png"
  done
  exit 0
fi

# Inside: this shell is the namespace's first process; all it starts ends
# with it.
work="$WENDLE_SHOT_INSIDE"
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/qt6ct"
. "$root/tests/desktop/xvfb.sh"
start_xvfb "$work" || { echo "screenshot: Xvfb did not start"; exit 1; }
openbox >"$work/openbox.log" 2>&1 &
sleep 0.5

palette=false
[ "$WENDLE_SHOT_SCHEME" = dark ] && palette=true
cat >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf" <<EOF
[Appearance]
style=Fusion
custom_palette=$palette
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
standard_dialogs=default
EOF
LANG=C.UTF-8 LANGUAGE= LC_ALL= QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=qt6ct "$build/wendle" >"$work/wendle.log" 2>&1 &
wendle=$!
i=0
until window="$(xdotool search --all --pid "$wendle" --name '^Wendle$' 2>/dev/null | head -1)" && [ -n "$window" ]; do
  i=$((i + 1))
  [ $i -le 100 ] || { cat "$work/wendle.log"; echo "screenshot: no window"; exit 1; }
  sleep 0.1
done
sleep 1.5  # the first look at /proc

# A few programs at work: some start and end, some use the processor.
big=/usr/share/common-licenses/GPL-3
for round in 1 2; do
  sleep 1.2 &
  find /usr/share -name '*.conf' >/dev/null 2>&1 &
  sh -c 'i=0; while [ $i -lt 300000 ]; do i=$((i + 1)); done' &
  gzip -9 -c "$big" >/dev/null &
  sleep 1.3
done
wait_for_rows=2.5
sleep $wait_for_rows
xdotool mousemove 0 0
# The window with the frame openbox gave it: its ancestor below the root.
parent_of() { xwininfo -children -id "$1" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'; }
root_window="$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')"
frame="$window"
while parent="$(parent_of "$frame")" && [ -n "$parent" ] && [ "$parent" != "$root_window" ]; do
  frame="$parent"
done
xwd -silent -id "$frame" | xwdtopnm 2>/dev/null | pnmtopng >"$work/window.png"
