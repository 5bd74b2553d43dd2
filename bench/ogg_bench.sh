#!/usr/bin/env bash
# Ogg Vorbis speed against the reference tools, on the same three-minute stereo file in the
# same run: WAV to OGG at the normal preset (velmo-convert --quality normal, quality 0.5)
# against `oggenc -q 5`, and OGG to WAV against `oggdec`. Prints each pair's mean wall-clock
# times and the ratios ours / reference (1.00 = as fast) of the mean, of the best run and of
# the CPU time (user + system); on a busy machine the best-run and CPU ratios are the steadier.
#
# Usage: bench/ogg_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-ogg-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, oggenc, oggdec, sox, python3. Runs in a throw-away environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-ogg-release}" && pwd)
runs=${2:-5}
convert="$build/bin/velmo-convert"
for tool in hyperfine oggenc oggdec sox python3; do
  command -v "$tool" >/dev/null || { echo "ogg_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$convert" ] || { echo "ogg_bench: $convert not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ogg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/enc" "$work/dec"

# Three minutes of stereo 16-bit 44.1 kHz audio: a chord over pink noise in one channel and
# brown noise in the other.
sox -n -r 44100 -b 16 -c 2 "$work/enc/track.wav" synth 180 pinknoise brownnoise \
    synth 180 sine mix 220 vol 0.5
oggenc -Q -q 5 -o "$work/dec/track.ogg" "$work/enc/track.wav"

export VELMO_BUILD_ETC="$build/etc/velmora"
run() { "$root/cmake/run-isolated.sh" "$@"; }

declare -a names=(encode decode)
declare -a theirs=(
  "oggenc -Q -q 5 -o $work/enc/ref.ogg $work/enc/track.wav"
  "oggdec -Q -o $work/dec/ref.wav $work/dec/track.ogg")
declare -a mine=(
  "$convert --to ogg --quality normal --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.ogg")
declare -a refname=(oggenc oggdec)

for i in "${!names[@]}"; do
  run hyperfine -N -w 1 -r "$runs" --export-json "$work/${names[$i]}.json" \
      -n "${refname[$i]} ${names[$i]}" "${theirs[$i]}" -n "velmo ${names[$i]}" "${mine[$i]}" >&2
done

# The same setup gives the same audio: both encodings decode to the same PCM, and both
# decoders deliver the same PCM.
cmp -s <(oggdec -Q -R -o - "$work/enc/track.ogg") <(oggdec -Q -R -o - "$work/enc/ref.ogg") \
  || { echo "ogg_bench: encoded audio differs" >&2; exit 1; }
bytes=$((180 * 44100 * 4))
cmp -s <(tail -c "$bytes" "$work/dec/track.wav") <(tail -c "$bytes" "$work/dec/ref.wav") \
  || { echo "ogg_bench: decoded audio differs" >&2; exit 1; }

python3 - "$work" "${names[@]}" <<'PY'
import json, sys
work, names = sys.argv[1], sys.argv[2:]
print(f"{'case':8} {'ref s':>8} {'velmo s':>8} {'mean':>6} {'best':>6} {'cpu':>6}   (ratios velmo / reference)")
for n in names:
    r = {x["command"].split()[0]: x for x in json.load(open(f"{work}/{n}.json"))["results"]}
    our = r.pop("velmo")
    ref = next(iter(r.values()))
    cpu = (our["user"] + our["system"]) / (ref["user"] + ref["system"])
    print(f"{n:8} {ref['mean']:8.3f} {our['mean']:8.3f} {our['mean'] / ref['mean']:6.2f}"
          f" {our['min'] / ref['min']:6.2f} {cpu:6.2f}")
PY
