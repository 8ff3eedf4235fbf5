#!/bin/sh
# The real window as a screen reader sees it: Wendle on Xvfb with a private
# D-Bus session and the AT-SPI bus, read with pyatspi (atspi_check.py).
# Everything runs in a PID namespace of its own, as an ordinary user, so
# that the window lists only the program the check starts, whatever else
# runs on the machine. Skips (77) where a part is missing.
set -eu
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "SKIP: $*"; exit 77; }

if [ -z "${WENDLE_ATSPI_INSIDE:-}" ]; then
  for tool in Xvfb dbus-daemon xdotool unshare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  mkdir -m 700 "$work/home"
  . "$here/alone.sh"
  status=0
  WENDLE_ATSPI_INSIDE="$work/home" alone "$work/home" sh "$0" "$build" || status=$?
  [ $status -ne 77 ] || skip "cannot make a PID namespace here (unshare), or a part did not start"
  exit $status
fi

# Inside: this shell is the namespace's first process; all it starts ends
# with it.
work="$WENDLE_ATSPI_INSIDE"
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

. "$here/xvfb.sh"
start_xvfb "$work" || skip "Xvfb did not start"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
i=0
until [ -s "$work/bus" ]; do
  i=$((i + 1)); [ $i -le 100 ] || skip "no D-Bus session could start"; sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS

LANG=C.UTF-8 LANGUAGE= LC_ALL= QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  "$build/wendle" >"$work/wendle.log" 2>&1 &
wendle=$!
status=0
/usr/bin/python3 "$here/atspi_check.py" "$wendle" "$work" || status=$?
[ $status -eq 0 ] || cat "$work/wendle.log"
exit $status
