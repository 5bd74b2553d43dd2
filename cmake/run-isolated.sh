#!/usr/bin/env bash
# Runs one test program in a throw-away environment: its own hives (copies of the build tree's
# machine and classes hives), home, XDG folders and Qt offscreen platform. Nothing a test does
# can reach the real home folder, the real settings, the desktop or the power-off.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmo-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/state" "$tmp/data" "$tmp/cache" "$tmp/runtime" "$tmp/work"
chmod 700 "$tmp/runtime"
if [ -n "${VELMO_BUILD_ETC:-}" ]; then
  cp "$VELMO_BUILD_ETC/machine.reg" "$tmp/machine.reg" 2>/dev/null || true
  cp "$VELMO_BUILD_ETC/classes.reg" "$tmp/classes.reg" 2>/dev/null || true
fi
export VELMO_USER_HIVE="$tmp/user.reg"
export VELMO_MACHINE_HIVE="$tmp/machine.reg"
export VELMO_CLASSES_HIVE="$tmp/classes.reg"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/data"
export XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
export QT_QPA_PLATFORM=offscreen
# The engine talks through its console interface unless a test asks for its windows (the window
# tests set VELMO_UI=windows): a modal window nobody answers would hang a test.
export VELMO_UI="${VELMO_UI-console}"
# Desktop openings, sounds and power-off are recorded, never performed.
export VELMO_OPEN_LOG="$tmp/opened.log"
export VELMO_SOUND_LOG="$tmp/sounds.log"
export VELMO_POWEROFF_LOG="$tmp/poweroff.log"
export VELMO_TEST_TMP="$tmp/work"
# No program run by a test may reach the real system bus (logind's power-off lives there): the
# address names a socket that does not exist; the shutdown tests start a private bus of their own.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no-system-bus"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$@"
