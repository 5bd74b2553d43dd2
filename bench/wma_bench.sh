#!/usr/bin/env bash
# WMA speed against ffmpeg, on the same three-minute stereo file in the same run: WAV to WMA at
# 128 kbit/s (velmo-convert --bitrate 128) against `ffmpeg -c:a wmav2 -b:a 128k`, and WMA to
# WAV against ffmpeg's decode of the same file. Prints each pair's mean wall-clock times and
# the ratios ours / ffmpeg (1.00 = as fast) of the mean, of the best run and of the CPU time
# (user + system); on a busy machine the best-run and CPU ratios are the steadier.
#
# Usage: bench/wma_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: the shared build-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, ffmpeg, ffprobe, sox, python3. Runs in a throw-away environment.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init wma_bench "${1:-}" hyperfine ffmpeg ffprobe sox python3
runs=${2:-5}
mkdir -p "$work/enc" "$work/dec"

bench_track 180 "$work/enc/track.wav"
ffmpeg -v error -i "$work/enc/track.wav" -c:a wmav2 -b:a 128k "$work/dec/track.wma"

declare -a names=(encode decode)
declare -a theirs=(
  "ffmpeg -v error -y -i $work/enc/track.wav -c:a wmav2 -b:a 128k $work/enc/ref.wma"
  "ffmpeg -v error -y -i $work/dec/track.wma $work/dec/ref.wav")
declare -a mine=(
  "$convert --to wma --bitrate 128 --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.wma")

for i in "${!names[@]}"; do
  bench_pair "${names[$i]}" "$runs" ffmpeg "${theirs[$i]}" "${mine[$i]}"
done

# Both encodings are WMA 9 at 128 kbit/s and hold the whole track; both decoders deliver the
# same PCM.
for f in "$work/enc/track.wma" "$work/enc/ref.wma"; do
  info=$(ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 "$f")
  [ "$info" = "wmav2,128000" ] || { echo "wma_bench: $f is $info" >&2; exit 1; }
done
frames=$(ffmpeg -v error -i "$work/enc/track.wma" -f s16le - | wc -c)
[ "$frames" -ge $((180 * 44100 * 4)) ] || { echo "wma_bench: encoded audio is short" >&2; exit 1; }
cmp -s <(ffmpeg -v error -i "$work/dec/track.wav" -f s16le -) <(ffmpeg -v error -i "$work/dec/ref.wav" -f s16le -) \
  || { echo "wma_bench: decoded audio differs" >&2; exit 1; }

bench_pair_table "${names[@]}"
