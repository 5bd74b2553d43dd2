#!/usr/bin/env bash
# MP3 speed against the reference tools, on the same three-minute stereo file in the same run:
# WAV to MP3 at the normal preset (velmo-convert --quality normal: the LAME-style library's
# "medium" preset) against `lame --preset medium`, and MP3 to WAV against `mpg123 -w`.
# Prints each pair's mean wall-clock and CPU (user + system) times and the ratios
# ours / theirs (1.00 = as fast). On a busy machine the CPU ratio is the steadier one.
#
# Usage: bench/mp3_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, lame, mpg123, sox, python3. Runs in a throw-away environment (own hives
# and home), so the user's settings never change the result.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init mp3-bench "${1:-}" hyperfine lame mpg123 sox python3
runs=${2:-5}
mkdir -p "$work/enc" "$work/dec"

# Three minutes of stereo 16-bit 44.1 kHz audio, so the encoder's psychoacoustic model and
# bit reservoir have real work to do.
bench_track 180 "$work/enc/track.wav"
# The file both decoders read: made by the reference encoder at the same preset.
lame --silent --preset medium "$work/enc/track.wav" "$work/dec/track.mp3"

declare -a names=(encode decode)
declare -a theirs=(
  "lame --silent --preset medium $work/enc/track.wav $work/enc/ref.mp3"
  "mpg123 -q -w $work/dec/ref.wav $work/dec/track.mp3")
declare -a mine=(
  "$convert --to mp3 --quality normal --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.mp3")
declare -a tools=(lame mpg123)

for i in "${!names[@]}"; do
  bench_pair "${names[$i]}" "$runs" "${tools[$i]}" "${theirs[$i]}" "${mine[$i]}"
done

# Both encoders ran libmp3lame at the same preset: the decoded audio should agree.
if ! cmp -s <(mpg123 -q -s "$work/enc/track.mp3") <(mpg123 -q -s "$work/enc/ref.mp3"); then
  echo "mp3_bench: note: the two encoders' audio differs (settings are not identical)" >&2
fi
[ -s "$work/dec/track.wav" ] || { echo "mp3_bench: no decoded WAV" >&2; exit 1; }

bench_pair_table "${names[@]}"
