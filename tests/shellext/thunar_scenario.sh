#!/usr/bin/env bash
# The Thunar run's scenario, started by thunar_end_to_end.sh as the one program of a private
# session bus on a private X display: Thunar opens the music folder, the keyboard selects the
# WAV file and walks its context menu to "Convert audio file(s)..." > "Convert to FLAC
# (Lossless)...", Enter accepts the converter's settings page, and the FLAC file must appear
# holding the WAV file's audio. Every wait is a bounded series of short polls.
set -u
music=$1
tmp=${VELMO_TEST_TMP:?}

fail() {
  echo "FAILED: $*"
  echo "visible windows:"
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $w $(xdotool getwindowname "$w" 2>/dev/null)"
  done
  exit 1
}

# Retries `command...` every 0.1 s until it succeeds, at most `tries` times.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Sets `found` to a mapped window whose title matches `pattern`. A search is repeated rather
# than left to wait (--sync): windows that close while one search walks them (menus, after a
# choice) can end it early with nothing found.
found=
window_named() {
  found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$found" ]
}

# Thunar's mapped windows: its main window and every open menu.
thunar_windows() { xdotool search --onlyvisible --class Thunar 2>/dev/null | wc -l; }
more_windows_than() { [ "$(thunar_windows)" -gt "$1" ]; }

# Thunar looks for extensions only in its installed folder. It runs in a mount namespace of its
# own where that folder shows the build tree's adapters instead; nothing changes outside it.
# shellcheck disable=SC2086
unshare $VELMO_THUNAR_NAMESPACES --propagation private -- \
  sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$VELMO_THUNAR_ADAPTERS" \
  "$VELMO_THUNAR_FOLDER" thunar "$music" &
thunar=$!
stop_thunar() {
  # The manager is Thunar's child (the adapter starts it and reaps it): it goes first.
  for child in $(pgrep -P "$thunar" 2>/dev/null); do kill "$child" 2>/dev/null; done
  sleep 0.2
  kill "$thunar" 2>/dev/null
  wait "$thunar" 2>/dev/null
}
trap stop_thunar EXIT

wait_for 300 window_named '^music - Thunar$' || fail "Thunar's window did not appear"
window=$found
echo "thunar: window $window is up"

base=$(thunar_windows)
opened=
for attempt in 1 2 3; do
  timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1
  sleep 0.5
  # The folder holds only the WAV file: select all selects it.
  xdotool key --clearmodifiers ctrl+a
  sleep 0.3
  xdotool key --clearmodifiers shift+F10
  if ! wait_for 50 more_windows_than "$base"; then
    echo "thunar: attempt $attempt: the context menu did not open"
    xdotool key Escape
    continue
  fi
  # From the bottom of the menu: Up selects "Properties...", the next Up the extension's entry
  # just above it; Right opens its submenu.
  xdotool key --delay 150 Up Up Right
  if ! wait_for 50 more_windows_than "$((base + 1))"; then
    echo "thunar: attempt $attempt: no submenu opened"
    xdotool key --delay 100 Escape Escape Escape
    sleep 0.5
    continue
  fi
  opened=1
  break
done
[ -n "$opened" ] || fail "the submenu \"Convert audio file(s)...\" could not be opened"
sleep 0.5
import -window root "$tmp/submenu.png"
echo "thunar: submenu open"

# The submenu starts on its first entry; Up wraps to the last, "Convert to FLAC (Lossless)...".
xdotool key --delay 150 Up Return

wait_for 300 window_named '^Velmora Audio Converter$' || fail "the converter's window did not appear"
manager=$found
echo "thunar: the converter's settings page is up"
timeout 10 xdotool windowactivate --sync "$manager" >/dev/null 2>&1
sleep 0.5
xdotool key Return

wait_for 600 test -f "$music/tone.flac" || fail "no FLAC file appeared"
echo "thunar: tone.flac appeared"
flac -s -d -c --force-raw-format --endian=little --sign=signed "$music/tone.flac" >"$tmp/flac.raw" ||
  fail "the FLAC file does not decode"
sox "$music/tone.wav" -t raw -e signed-integer -b 16 -L "$tmp/wav.raw" || fail "sox failed"
cmp -s "$tmp/flac.raw" "$tmp/wav.raw" || fail "the FLAC file does not hold the WAV file's audio"
echo "thunar: the FLAC file holds the WAV file's audio ($(stat -c %s "$tmp/wav.raw") bytes)"
