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

# Library dependencies: dpkg-shlibdeps over every program and library of the package except the
# file-manager modules, which only their file manager loads, and it brings their libraries; the
# package must not pull in five file managers' libraries and KDE's frameworks.
stage="$tree/shlibdeps/debian/velmora"
rm -rf "$tree/shlibdeps"
DESTDIR="$stage" cmake --install "$tree" >/dev/null
mkdir -p "$stage/DEBIAN"   # marks the package's root for dpkg-shlibdeps
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' > "$tree/shlibdeps/debian/control"
shlibs=$(cd "$tree/shlibdeps" &&
  find debian/velmora -type f \( -perm -u+x -o -name '*.so' \) |
  grep -Ev '/(nautilus|nemo|caja|thunarx-3|qt5)/' | xargs file | grep ': *ELF' | cut -d: -f1 |
  xargs dpkg-shlibdeps -O -l"$(dirname "$(find debian/velmora -name libvlmplatform.so)")" 2> >(
    grep -v "can't extract name and version" >&2) |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package: no library dependencies found" >&2; exit 1; }

rm -rf "$tree/cpack"
cpack --config "$tree/CPackConfig.cmake" -B "$tree/cpack" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
  -D "CPACK_DEBIAN_PACKAGE_DEPENDS=qt6-qpa-plugins, $shlibs"
rm -f "$out"/velmora_*.deb
mv "$tree"/cpack/velmora_*.deb "$out"/
ls -1 "$out"/velmora_*.deb
