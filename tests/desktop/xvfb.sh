# Sourced: start_xvfb FOLDER starts an X server of its own (its log in
# FOLDER), exports DISPLAY and sets XVFB_PID; returns 1 when none starts
# within 10 s.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${XVFB_SCREEN:-1024x768x24}" 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  XVFB_PID=$!
  _xvfb_tries=0
  until [ -s "$1/display" ]; do
    _xvfb_tries=$((_xvfb_tries + 1))
    [ $_xvfb_tries -le 100 ] || return 1
    sleep 0.1
  done
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
}
