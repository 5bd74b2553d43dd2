#!/usr/bin/env bash
# FLAC speed against the reference `flac` tool, on the same three-minute stereo file in the
# same run: WAV to FLAC at levels 0, 5 and 8 (velmo-convert --quality low|normal|high) and
# FLAC to WAV. Prints each pair's mean wall-clock times and the ratios ours / flac (1.00 = as
# fast) of the mean, of the best run and of the CPU time (user + system); on a busy machine
# the best-run and CPU ratios are the steadier ones.
#
# Usage: bench/flac_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, flac, sox, python3. Runs in a throw-away environment (own hives and home).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init flac-bench "${1:-}" hyperfine flac sox python3
runs=${2:-5}
mkdir -p "$work/enc" "$work/dec"

# Three minutes of stereo 16-bit 44.1 kHz audio, so the predictor has real work at every level.
bench_track 180 "$work/enc/track.wav"
flac -s -5 -f -o "$work/dec/track.flac" "$work/enc/track.wav"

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
  bench_pair "${names[$i]}" "$runs" flac "${theirs[$i]}" "${mine[$i]}"
done

# The outputs must match: same audio from both encoders, same PCM from both decoders.
cmp -s <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/enc/track.flac") \
       <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/enc/ref.flac") \
  || { echo "flac_bench: encoded audio differs" >&2; exit 1; }
cmp -s <(tail -c 31752000 "$work/dec/track.wav") <(tail -c 31752000 "$work/dec/ref.wav") \
  || { echo "flac_bench: decoded audio differs" >&2; exit 1; }

bench_pair_table "${names[@]}"
