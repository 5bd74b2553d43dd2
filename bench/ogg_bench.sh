#!/usr/bin/env bash
# Ogg Vorbis speed against the reference tools, on the same three-minute stereo file in the
# same run: WAV to OGG at the normal preset (velmo-convert --quality normal, quality 0.5)
# against `oggenc -q 5`, and OGG to WAV against `oggdec`. Prints each pair's mean wall-clock
# times and the ratios ours / reference (1.00 = as fast) of the mean, of the best run and of
# the CPU time (user + system); on a busy machine the best-run and CPU ratios are the steadier.
#
# Usage: bench/ogg_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: the shared build-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, oggenc, oggdec, sox, python3. Runs in a throw-away environment.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init ogg_bench "${1:-}" hyperfine oggenc oggdec sox python3
runs=${2:-5}
mkdir -p "$work/enc" "$work/dec"

bench_track 180 "$work/enc/track.wav"
oggenc -Q -q 5 -o "$work/dec/track.ogg" "$work/enc/track.wav"

declare -a names=(encode decode)
declare -a theirs=(
  "oggenc -Q -q 5 -o $work/enc/ref.ogg $work/enc/track.wav"
  "oggdec -Q -o $work/dec/ref.wav $work/dec/track.ogg")
declare -a mine=(
  "$convert --to ogg --quality normal --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.ogg")
declare -a refname=(oggenc oggdec)

for i in "${!names[@]}"; do
  bench_pair "${names[$i]}" "$runs" "${refname[$i]}" "${theirs[$i]}" "${mine[$i]}"
done

# The same setup gives the same audio: both encodings decode to the same PCM, and both
# decoders deliver the same PCM.
cmp -s <(oggdec -Q -R -o - "$work/enc/track.ogg") <(oggdec -Q -R -o - "$work/enc/ref.ogg") \
  || { echo "ogg_bench: encoded audio differs" >&2; exit 1; }
bytes=$((180 * 44100 * 4))
cmp -s <(tail -c "$bytes" "$work/dec/track.wav") <(tail -c "$bytes" "$work/dec/ref.wav") \
  || { echo "ogg_bench: decoded audio differs" >&2; exit 1; }

bench_pair_table "${names[@]}"
