#!/usr/bin/env bash
# Builds the Debian package into build/: velmora_<version>_<arch>.deb. A Release build for
# installation under /usr with its hives in /etc/velmora, in its own folder build/package/
# (no tests), so the build tree in build/ stays as it is. Install it with
#   sudo apt-get install ./build/velmora_*.deb
# Usage: scripts/package.sh [OUTPUT_FOLDER]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

out="${1:-build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
tree="$out/package"

launchers=()
if command -v ccache >/dev/null; then
  launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMO_SYSCONFDIR=/etc -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_TOOLS=OFF "${launchers[@]}"
cmake --build "$tree" -j "$(nproc)"

rm -rf "$tree/cpack"
cpack --config "$tree/CPackConfig.cmake" -B "$tree/cpack"
rm -f "$out"/velmora_*.deb
mv "$tree"/cpack/velmora_*.deb "$out"/
ls -1 "$out"/velmora_*.deb
