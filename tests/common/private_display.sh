# Sourced by the test scripts that need a real X display. The process ids the script adds to
# `pids` (Xvfb's, the window manager's, ...) are ended and collected when the script exits.
# start_private_display starts Xvfb on a display number it picks itself and exports DISPLAY;
# it returns 1 when Xvfb does not start.
pids=()
end_started_processes() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap end_started_processes EXIT

start_private_display() {
  local displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.05
  done
  local display
  display=$(tr -d '\n' <"$displayfile")
  rm -f "$displayfile"
  if [ -z "$display" ]; then
    echo "Xvfb did not start"
    return 1
  fi
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
}
