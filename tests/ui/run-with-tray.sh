#!/usr/bin/env bash
# Runs a window test on a private X display with a window manager (openbox) and a
# notification area (trayer), so hiding to the tray is tried on a desktop that has one.
# Exits 77 (the test is skipped) when one of the programs is missing.
set -u
for tool in Xvfb openbox trayer xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup-debian.sh installs it); the tray test needs Xvfb, openbox, trayer and xdotool"
    exit 77
  fi
done

. "$(dirname "$0")/../common/private_display.sh"
start_private_display || exit 1
# No session bus: the icon goes into the X notification area, not to a desktop service.
unset DBUS_SESSION_BUS_ADDRESS

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
  --transparent false --tint 0x303030 >/dev/null 2>&1 &
pids+=($!)

export QT_QPA_PLATFORM=xcb
"$@"
