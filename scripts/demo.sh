#!/usr/bin/env bash
# The main job: installs what is missing, builds into build/ what the demo runs (velmo-convert,
# the demo tracks and the libraries the engine binds; no test program), writes a few short
# tagged demo tracks with our own encoders and converts them with velmo-convert into every other
# target format the build can write. Results land in build/demo/out/<format>/. A second run
# builds nothing that is already built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

jobs=$(nproc)
# Configured once; the build itself re-runs CMake when a CMakeLists.txt has changed.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$jobs" --target velmo_demo_programs

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/tracks" "$demo/out"

# The demo keeps its own settings, so it never changes the user's options: targets go into a
# target folder per format, sources are kept.
export VELMO_USER_HIVE="$demo/user.reg"
export VELMO_UI=console

source_format=$(build/bin/velmo-demo-tracks "$demo/tracks")
echo "Demo tracks ($source_format):"
ls -1 "$demo/tracks" | sed 's/^/  /'

status=0
# Every target format this build can write, except the demo tracks' own.
for format in $(build/bin/velmo-convert --formats); do
  [ "$format" = "$source_format" ] && continue
  mkdir -p "$demo/out/$format"
  cat > "$VELMO_USER_HIVE" <<REG
[Software\\Tarnwick Development\\Velmo\\Converter]
"TargetDirOn"=dword:00000001
"TargetDir"="$demo/out/$format"
"KeepSourceOn"=dword:00000001
"BeepOn"=dword:00000000
"AllowReconvert"=dword:00000001
REG
  echo
  echo "== to $format"
  if build/bin/velmo-convert --to "$format" --existing reconvert "$demo/tracks"; then
    ls -l "$demo/out/$format" | tail -n +2 | sed 's/^/  /'
  else
    echo "  ($format: not every track converted; see the lines above)"
    status=1
  fi
done

echo
echo "Results are in $demo/out/"
exit $status
