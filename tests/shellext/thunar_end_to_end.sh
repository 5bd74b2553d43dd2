#!/usr/bin/env bash
# Thunar from start to end: a real Thunar on a private X display (Xvfb, openbox) and a private
# D-Bus session bus, with the build tree's Thunar adapter as its only extension. A generated
# WAV file is selected, the context menu is opened with the keyboard, "Convert audio file(s)..."
# and then "Convert to FLAC (Lossless)..." are chosen, the converter's settings page is accepted
# with Enter, and the FLAC file that appears must hold the WAV file's audio.
#
#   thunar_end_to_end.sh ADAPTER_FOLDER PROGRAM_ICON [sanitized]
#
# Runs inside cmake/run-isolated.sh (own hives, home and XDG folders, VELMO_TEST_TMP).
# VELMO_THUNAR_SCREENSHOT, when set, names a file that receives the picture of the open submenu.
# Exits 77 (skipped) when Thunar, Xvfb or another tool is missing, or the adapter is not built.
set -u
adapters=$1
icon=$2
sanitized=${3:-}

if [ -n "$sanitized" ]; then
  # Thunar is not built with the sanitizers, and the adapter of a sanitized build needs their
  # runtime first in the process; with it preloaded, Thunar hangs in its text-domain setup
  # (a lock taken again inside libxfce4util's xfce_textdomain). The adapter's code runs under
  # the sanitizers in glib_adapters_test and shellext_test instead.
  echo "SKIPPED: Thunar cannot load a sanitized adapter (it hangs with the sanitizer runtime preloaded); the normal build runs this test"
  exit 77
fi

for tool in Xvfb openbox xdotool thunar dbus-run-session unshare pkg-config sox flac import timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup-debian.sh installs it); the Thunar run needs Xvfb, openbox, xdotool, thunar, dbus-run-session, sox, flac and imagemagick"
    exit 77
  fi
done
if ! ls "$adapters"/*.so >/dev/null 2>&1; then
  echo "SKIPPED: no Thunar adapter in $adapters (libthunarx-3-dev was not found at build time)"
  exit 77
fi
# Thunar's extension folder (Debian's Thunar ignores THUNARX_DIRS): the run shows the adapters'
# folder in its place inside a private mount namespace.
folder=$(pkg-config --variable=extensionsdir thunarx-3 2>/dev/null)
if [ -z "$folder" ] || [ ! -d "$folder" ]; then
  echo "SKIPPED: Thunar's extension folder is unknown (pkg-config thunarx-3)"
  exit 77
fi
# A mount namespace of Thunar's own: as root a plain one (works where user namespaces are
# refused, as in some containers), otherwise inside a user namespace.
namespaces=
for candidate in "--mount" "--user --map-root-user --mount"; do
  if [ "$candidate" = "--mount" ] && [ "$(id -u)" -ne 0 ]; then continue; fi
  # shellcheck disable=SC2086
  if unshare $candidate --propagation private -- \
      sh -c 'mount --bind "$1" "$2"' sh "$adapters" "$folder" 2>/dev/null; then
    namespaces=$candidate
    break
  fi
done
if [ -z "$namespaces" ]; then
  echo "SKIPPED: no private mount namespace here (unshare --mount refused), so Thunar cannot be shown the build tree's adapter"
  exit 77
fi
export VELMO_THUNAR_ADAPTERS="$adapters" VELMO_THUNAR_FOLDER="$folder"
export VELMO_THUNAR_NAMESPACES="$namespaces"

tmp=${VELMO_TEST_TMP:?run through cmake/run-isolated.sh}
music="$tmp/music"
mkdir -p "$music"
sox -n -r 44100 -c 2 -b 16 "$music/tone.wav" synth 1.5 sine 440 sine 660 || exit 1

# Our icon under its theme name in a desktop icon theme, ahead of the system's folders.
iconDir="$tmp/share/icons/hicolor/scalable/apps"
mkdir -p "$iconDir"
cp "$icon" "$iconDir/velmora.svg"
if [ -f /usr/share/icons/hicolor/index.theme ]; then
  cp /usr/share/icons/hicolor/index.theme "$tmp/share/icons/hicolor/"
else
  printf '[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n' \
    >"$tmp/share/icons/hicolor/index.theme"
fi
export XDG_DATA_DIRS="$tmp/share:/usr/local/share:/usr/share"
# Menu items show their icons, as an Xfce session's settings ask for.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-menu-images=1\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# A session bus that starts no services: Thunar, not the desktop's daemons, is under test.
# Thunar runs as the mapped root of a user namespace, where its user id may not match the
# bus's: anonymous clients are let in, on a socket in the test's own folder.
cat >"$tmp/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export GIO_USE_VFS=local GIO_USE_VOLUME_MONITOR=unix NO_AT_BRIDGE=1
# The converter shows its windows on the X display.
export VELMO_UI=windows QT_QPA_PLATFORM=xcb
. "$(dirname "$0")/../common/private_display.sh"
start_private_display || exit 1
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

# The scenario runs as the session's one program; the bus ends with it.
timeout -k 5 150 dbus-run-session --config-file="$tmp/session-bus.conf" -- \
  bash "$(dirname "$0")/thunar_scenario.sh" "$music"
status=$?
if [ -n "${VELMO_THUNAR_SCREENSHOT:-}" ] && [ -f "$tmp/submenu.png" ]; then
  cp "$tmp/submenu.png" "$VELMO_THUNAR_SCREENSHOT"
fi
exit $status
