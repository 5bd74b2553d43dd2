#!/usr/bin/env bash
# Installs the Debian package into this machine and uses it as a user would, then purges it:
#   scripts/install-test.sh BUILD_DIR PROBE
# builds the package with scripts/package.sh BUILD_DIR (its Release tree is BUILD_DIR/package),
# installs BUILD_DIR/velmora_*.deb with apt-get, converts generated audio with the installed
# velmo-convert in a temporary home, creates Velmo.Converter by its ProgID through the installed
# classes hive (PROBE), checks the menu entries and the AppStream file, purges the package and
# checks that none of its files is left. Exits 77 (skipped) when not root, without apt, or when
# velmora is already installed here (that installation is left alone).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
probe="$2"

skip() { echo "install test SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to install a package (CI runs it as root)"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "apt-get and dpkg are not available"
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "ok installed"; then
  skip "velmora is already installed on this machine; the test does not replace it"
fi

bash "$root/scripts/package.sh" "$build"
deb=$(ls "$build"/velmora_*.deb)

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    apt-get -o DPkg::Lock::Timeout=900 purge -y -qq velmora >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$deb"
installed=1
dpkg -L velmora | sort > "$work/files"
# Which of them are folders, remembered for the check after purge.
while read -r f; do
  if [ -d "$f" ] && [ ! -L "$f" ]; then mkdir -p "$work/was-dir$f"; fi
done < "$work/files"

fail() { echo "install test FAILED: $*" >&2; exit 1; }

# Every file of the package lies where an installation of ours may put things.
libdir=$(dirname "$(grep -m1 '/velmora/libvlmconv.so$' "$work/files")")
[ -n "$libdir" ] || fail "no libvlmconv.so in the package"
allowed="^(/usr/bin/|$libdir/|/usr/lib/velmora/|/usr/share/velmora/|/etc/velmora/|/etc/xdg/autostart/velmora|/usr/share/applications/velmora|/usr/share/icons/hicolor/scalable/apps/velmora\.svg|/usr/share/metainfo/|/usr/share/man/|/usr/share/bash-completion/completions/|/usr/lib/.*/(nautilus|caja|nemo|thunarx|qt5/plugins)[^/]*/|/usr/share/(nautilus|caja|nemo|thunar)[^/]*/extensions/velmora)"
while read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] && continue
  [[ "$f" =~ $allowed ]] || fail "file outside the installation's folders: $f"
done < "$work/files"

# Registration at installation: every component server is in the installed classes hive.
servers=$(sed -n 's/^ *for server in \(.*\); do$/\1/p' /var/lib/dpkg/info/velmora.postinst)
for needed in libvlmconv.so libvlmogg.so libVelmoExt.so; do
  [[ " $servers " == *" $needed "* ]] || fail "the package does not register $needed"
done
for server in $servers; do
  grep -q "^@=\"$libdir/$server\"" /etc/velmora/classes.reg || fail "$server is not registered"
done
grep -q "\"AppPath\"=\"$libdir/\"" /etc/velmora/machine.reg || fail "AppPath does not name $libdir/"
for program in VelmoMgr VelmoCfg VelmoShutdown libgogo.so libvlmconv.so; do
  [ -e "$libdir/$program" ] || fail "AppPath + $program does not exist"
done

# A user with a temporary home and no setting of ours in the environment.
home="$work/home"
mkdir -p "$home" "$work/music" "$work/out"
as_user() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
    VELMO_SOUND_LOG="$work/sound.log" VELMO_OPEN_LOG="$work/open.log" LANG=C.UTF-8 "$@"
}

# First use: VelmoIni creates the per-user settings and finds the engine creatable.
as_user /usr/bin/VelmoIni || fail "VelmoIni exited with $?"
grep -q '"KeepSourceOn"=dword:00000001' "$home/.config/velmora/user.reg" ||
  fail "VelmoIni did not create the per-user settings"

python3 - "$work/music/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", int(8000 * math.sin(i / 20)), int(8000 * math.cos(i / 30)))
                           for i in range(44100)))
PY
formats=$(as_user /usr/bin/velmo-convert --formats)
for format in $formats; do
  [ "$format" = wav ] && continue
  as_user /usr/bin/velmo-convert --to "$format" --keep-source -o "$work/out" "$work/music" ||
    fail "velmo-convert --to $format exited with $?"
  [ -s "$work/out/tone.$format" ] || fail "no tone.$format written"
  # Back to WAV, through the installed reader of that format.
  mkdir -p "$work/back/$format"
  as_user /usr/bin/velmo-convert --to wav --keep-source -o "$work/back/$format" "$work/out/tone.$format" ||
    fail "velmo-convert from $format exited with $?"
  [ -s "$work/back/$format/tone.wav" ] || fail "tone.$format did not convert back to WAV"
done

# Created by its ProgID from the installed classes hive, in the installed engine library.
loaded=$(as_user LD_LIBRARY_PATH="$libdir" "$probe" Velmo.Converter) || fail "Velmo.Converter cannot be created"
[ "$loaded" = "$libdir/libvlmconv.so" ] || fail "Velmo.Converter came from '$loaded'"

# The manual pages and velmo-convert's bash completion: in the package (listed from the package
# itself, so a machine that leaves manual pages out still checks them), and the installed
# completion registers itself when bash-completion loads it.
contents=$(dpkg-deb -c "$deb")
for f in usr/share/man/man1/velmo-convert.1.gz usr/share/man/man1/VelmoMgr.1.gz \
         usr/share/bash-completion/completions/velmo-convert; do
  [[ $contents == *" ./$f"* ]] || fail "the package lacks /$f"
done
if [ -r /usr/share/bash-completion/bash_completion ] &&
   [ -r /usr/share/bash-completion/completions/velmo-convert ]; then
  as_user bash -c 'source /usr/share/bash-completion/bash_completion &&
                   source /usr/share/bash-completion/completions/velmo-convert &&
                   complete -p velmo-convert' >/dev/null ||
    fail "the installed bash completion does not register velmo-convert"
fi

# The menu entries and the AppStream description.
desktop-file-validate /usr/share/applications/velmora-*.desktop /etc/xdg/autostart/velmora-setup.desktop
appstreamcli validate --no-net $(grep "^/usr/share/metainfo/." "$work/files")

# Purge: nothing of the package is left, nor its configuration folder.
apt-get -o DPkg::Lock::Timeout=900 purge -y -qq velmora
installed=0
while read -r f; do
  [ "$f" = "/." ] && continue
  if [ -d "$work/was-dir$f" ]; then
    # A folder may stay only when another package owns it too.
    if [ -d "$f" ] && ! dpkg-query -S "$f" >/dev/null 2>&1; then fail "folder left after purge: $f"; fi
  elif [ -e "$f" ] || [ -L "$f" ]; then
    fail "left after purge: $f"
  fi
done < "$work/files"
[ ! -e /etc/velmora ] || fail "/etc/velmora is left after purge"
echo "install test passed: $(wc -l < "$work/files") paths installed, used and purged"
