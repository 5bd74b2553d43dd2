# Sourced by the test scripts that need a real X display: start_private_display starts Xvfb on
# a display number it picks itself, adds its process id to the caller's `pids` array (the
# caller ends them) and exports DISPLAY. Returns 1 when Xvfb does not start.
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
