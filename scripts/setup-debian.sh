#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run.
# Idempotent: packages already present are left alone. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ clang cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  # windows
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  # codecs
  libflac-dev libogg-dev libvorbis-dev libmp3lame-dev libmpg123-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # tests, screenshots and benchmarks: X server, reference tools, oracles
  xvfb xauth x11-utils imagemagick ffmpeg flac lame vorbis-tools mpg123 sox hyperfine
  fonts-dejavu-core
  # shutdown program tests: a private D-Bus bus with a fake logind
  dbus dbus-daemon python3-dbusmock
  # window tests on a desktop with a notification area: window manager, tray, pointer clicks
  openbox trayer xdotool
  # file-manager menus: Dolphin's plugin (KF5 KIO on Qt 5) and a real file manager run from
  # start to end in the tests (Thunar)
  libkf5kio-dev extra-cmake-modules thunar
  # velmo-convert's completion and manual pages: their tests (bash-completion's functions,
  # groff and man to format the pages without warnings)
  bash-completion groff-base man-db
  # file-manager menus of the GLib family: Thunar, Nautilus, Nemo and Caja extension libraries
  libglib2.0-dev libgtk-3-dev libthunarx-3-dev libnautilus-extension-dev libnemo-extension-dev
  libcaja-extension-dev
  # the Debian package: library dependencies (dpkg-shlibdeps), checks of the installed menu
  # entries and AppStream file
  dpkg-dev file desktop-file-utils appstream
  # bench/run.sh: the chart of the ratios, peak memory (/usr/bin/time -v), profiling
  gnuplot-nox time linux-perf
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
