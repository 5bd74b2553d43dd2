#!/usr/bin/env bash
# MP3 speed against the reference tools, on the same three-minute stereo file in the same run:
# WAV to MP3 at the normal preset (velmo-convert --quality normal: the LAME-style library's
# "medium" preset) against `lame --preset medium`, and MP3 to WAV against `mpg123 -w`.
# Prints each pair's mean wall-clock and CPU (user + system) times and the ratios
# ours / theirs (1.00 = as fast). On a busy machine the CPU ratio is the steadier one.
#
# Usage: bench/mp3_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-mp3-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, lame, mpg123, sox, python3. Runs in a throw-away environment (own hives
# and home), so the user's settings never change the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-mp3-release}" && pwd)
runs=${2:-5}
convert="$build/bin/velmo-convert"
for tool in hyperfine lame mpg123 sox python3; do
  command -v "$tool" >/dev/null || { echo "mp3_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$convert" ] || { echo "mp3_bench: $convert not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mp3-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/enc" "$work/dec"

# Three minutes of stereo 16-bit 44.1 kHz audio: a chord over noise, so the encoder's
# psychoacoustic model and bit reservoir have real work to do.
sox -n -r 44100 -b 16 -c 2 "$work/enc/track.wav" synth 180 pinknoise brownnoise \
    synth 180 sine mix 220 vol 0.5
# The file both decoders read: made by the reference encoder at the same preset.
lame --silent --preset medium "$work/enc/track.wav" "$work/dec/track.mp3"

export VELMO_BUILD_ETC="$build/etc/velmora"
run() { "$root/cmake/run-isolated.sh" "$@"; }

declare -a names=(encode decode)
declare -a theirs=(
  "lame --silent --preset medium $work/enc/track.wav $work/enc/ref.mp3"
  "mpg123 -q -w $work/dec/ref.wav $work/dec/track.mp3")
declare -a mine=(
  "$convert --to mp3 --quality normal --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.mp3")
declare -a tools=(lame mpg123)

for i in "${!names[@]}"; do
  run hyperfine -N -w 1 -r "$runs" --export-json "$work/${names[$i]}.json" \
      -n "${tools[$i]} ${names[$i]}" "${theirs[$i]}" -n "velmo ${names[$i]}" "${mine[$i]}" >&2
done

# Both encoders ran libmp3lame at the same preset: the decoded audio should agree.
if ! cmp -s <(mpg123 -q -s "$work/enc/track.mp3") <(mpg123 -q -s "$work/enc/ref.mp3"); then
  echo "mp3_bench: note: the two encoders' audio differs (settings are not identical)" >&2
fi
[ -s "$work/dec/track.wav" ] || { echo "mp3_bench: no decoded WAV" >&2; exit 1; }

python3 - "$work" "${names[@]}" <<'PY'
import json, sys
work, names = sys.argv[1], sys.argv[2:]
print(f"{'case':8} {'tool s':>8} {'velmo s':>8} {'ratio':>6}   {'tool cpu':>8} {'velmo cpu':>9} {'ratio':>6}")
for n in names:
    res = json.load(open(f"{work}/{n}.json"))["results"]
    ref = next(x for x in res if not x["command"].startswith("velmo"))
    our = next(x for x in res if x["command"].startswith("velmo"))
    rc, oc = ref["user"] + ref["system"], our["user"] + our["system"]
    print(f"{n:8} {ref['mean']:8.3f} {our['mean']:8.3f} {our['mean'] / ref['mean']:6.2f}"
          f"   {rc:8.3f} {oc:9.3f} {oc / rc:6.2f}")
PY
