#!/usr/bin/env bash
# FLAC speed against the reference `flac` tool, on the same three-minute stereo file in the
# same run: WAV to FLAC at levels 0, 5 and 8 (velmo-convert --quality low|normal|high) and
# FLAC to WAV. Prints each pair's mean wall-clock times and the ratios ours / flac (1.00 = as
# fast) of the mean, of the best run and of the CPU time (user + system); on a busy machine
# the best-run and CPU ratios are the steadier ones.
#
# Usage: bench/flac_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-flac-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, flac, sox, python3. Runs in a throw-away environment (own hives and home).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-flac-release}" && pwd)
runs=${2:-5}
convert="$build/bin/velmo-convert"
for tool in hyperfine flac sox python3; do
  command -v "$tool" >/dev/null || { echo "flac_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$convert" ] || { echo "flac_bench: $convert not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/flac-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/enc" "$work/dec"

# Three minutes of stereo 16-bit 44.1 kHz audio: a chord over pink noise in one channel and
# brown noise in the other, so the predictor has real work at every level.
sox -n -r 44100 -b 16 -c 2 "$work/enc/track.wav" synth 180 pinknoise brownnoise \
    synth 180 sine mix 220 vol 0.5
flac -s -5 -f -o "$work/dec/track.flac" "$work/enc/track.wav"

export VELMO_BUILD_ETC="$build/etc/velmora"
run() { "$root/cmake/run-isolated.sh" "$@"; }

q="--quality"
ours() { echo "$convert --to $1 --existing reconvert $2 $3"; }
declare -a names=(level0 level5 level8 decode)
declare -a theirs=(
  "flac -s -f -0 -o $work/enc/ref.flac $work/enc/track.wav"
  "flac -s -f -5 -o $work/enc/ref.flac $work/enc/track.wav"
  "flac -s -f -8 -o $work/enc/ref.flac $work/enc/track.wav"
  "flac -s -f -d -o $work/dec/ref.wav $work/dec/track.flac")
declare -a mine=(
  "$(ours flac "$q low" "$work/enc/track.wav")"
  "$(ours flac "$q normal" "$work/enc/track.wav")"
  "$(ours flac "$q high" "$work/enc/track.wav")"
  "$convert --to wav --existing reconvert $work/dec/track.flac")

for i in "${!names[@]}"; do
  run hyperfine -N -w 1 -r "$runs" --export-json "$work/${names[$i]}.json" \
      -n "flac ${names[$i]}" "${theirs[$i]}" -n "velmo ${names[$i]}" "${mine[$i]}" >&2
done

# The outputs must match: same audio from both encoders, same PCM from both decoders.
cmp -s <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/enc/track.flac") \
       <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/enc/ref.flac") \
  || { echo "flac_bench: encoded audio differs" >&2; exit 1; }
cmp -s <(tail -c 31752000 "$work/dec/track.wav") <(tail -c 31752000 "$work/dec/ref.wav") \
  || { echo "flac_bench: decoded audio differs" >&2; exit 1; }

python3 - "$work" "${names[@]}" <<'PY'
import json, sys
work, names = sys.argv[1], sys.argv[2:]
print(f"{'case':8} {'flac s':>8} {'velmo s':>8} {'mean':>6} {'best':>6} {'cpu':>6}   (ratios velmo / flac)")
for n in names:
    r = {x["command"].split()[0]: x for x in json.load(open(f"{work}/{n}.json"))["results"]}
    ref, our = r["flac"], r["velmo"]
    cpu = (our["user"] + our["system"]) / (ref["user"] + ref["system"])
    print(f"{n:8} {ref['mean']:8.3f} {our['mean']:8.3f} {our['mean'] / ref['mean']:6.2f}"
          f" {our['min'] / ref['min']:6.2f} {cpu:6.2f}")
PY
