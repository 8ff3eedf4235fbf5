#!/bin/sh
# Runs a test program on an X server of its own (Xvfb, no window manager,
# no compositor), on Qt's X11 platform: on_xvfb.sh PROGRAM [ARG...].
# Skips (77) without Xvfb.
set -eu
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed (scripts/install-deps installs it)"; exit 77; }
work="$(mktemp -d)"
trap 'kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work" || { echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
QT_QPA_PLATFORM=xcb "$@"
