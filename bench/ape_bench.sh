#!/usr/bin/env bash
# APE against the reference files and against FFmpeg, in the same run.
# 1. Size: the 3.99 fixtures made by the reference encoder are decoded and re-encoded by
#    velmo-convert at the same level; the audio data bytes (descriptor field) are compared,
#    and against `flac -8` on the same PCM.
# 2. Speed, on a three-minute stereo track: encoding at level 2000 (the format's "normal",
#    --bitrate 2000) against FFmpeg decoding the file we wrote (the codec is symmetric), and
#    our APE to WAV against FFmpeg's APE to WAV of the same file. Prints the mean times and the
#    ratios ours / ffmpeg of the mean, of the best run and of the CPU time.
#
# Usage: bench/ape_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-release)
#   RUNS       timed runs per command (default 5)
# Needs: hyperfine, ffmpeg, flac, sox, python3. Runs in a throw-away environment.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init ape_bench "${1:-}" hyperfine ffmpeg flac sox python3
runs=${2:-5}
fixtures="$root/../shared/fixtures"
audio_bytes() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(); i=d.find(b'MAC '); print(struct.unpack('<I', d[i+24:i+28])[0])" "$1"; }

echo "== size: reference encoder vs ours at the same level (audio data bytes) =="
printf '%-36s %6s %10s %10s %7s %10s %7s\n' fixture level reference ours ratio "flac -8" ratio
for entry in ape399_high_notags.ape:3000 ape399_normal_apev2_utf8_cover.ape:2000 ape399_8bit_mono_apev2.ape:2000; do
  name=${entry%%:*}
  level=${entry##*:}
  mkdir -p "$work/size/$level"
  stem=${name%.ape}
  codec=pcm_s16le
  case $name in *8bit*) codec=pcm_u8 ;; esac
  ffmpeg -v error -i "$fixtures/$name" -c:a "$codec" "$work/size/$level/$stem.wav"
  bench_run "$convert" --to ape --bitrate "$level" --existing reconvert "$work/size/$level/$stem.wav" >/dev/null 2>&1
  flac -s -8 -f -o "$work/size/$level/$stem.flac" "$work/size/$level/$stem.wav"
  cmp -s <(ffmpeg -v error -i "$fixtures/$name" -f s16le -) <(ffmpeg -v error -i "$work/size/$level/$stem.ape" -f s16le -) \
    || { echo "ape_bench: $name did not come back bit-exactly" >&2; exit 1; }
  ref=$(audio_bytes "$fixtures/$name")
  ours=$(audio_bytes "$work/size/$level/$stem.ape")
  fl=$(stat -c %s "$work/size/$level/$stem.flac")
  python3 -c "import sys; n,l,r,o,f=sys.argv[1:]; print(f'{n:36} {l:>6} {int(r):10d} {int(o):10d} {int(o)/int(r):7.4f} {int(f):10d} {int(o)/int(f):7.4f}')" \
    "$name" "$level" "$ref" "$ours" "$fl"
done

echo "== speed: three minutes of stereo 16-bit 44.1 kHz =="
mkdir -p "$work/enc" "$work/dec"
bench_track 180 "$work/enc/track.wav"
bench_run "$convert" --to ape --bitrate 2000 --existing reconvert "$work/enc/track.wav" >/dev/null 2>&1
cp "$work/enc/track.ape" "$work/dec/track.ape"
declare -a names=(encode2000 decode)
declare -a theirs=(
  "ffmpeg -v error -y -i $work/dec/track.ape -f s16le /dev/null"
  "ffmpeg -v error -y -i $work/dec/track.ape $work/dec/ref.wav")
declare -a mine=(
  "$convert --to ape --bitrate 2000 --existing reconvert $work/enc/track.wav"
  "$convert --to wav --existing reconvert $work/dec/track.ape")
for i in "${!names[@]}"; do
  bench_pair "${names[$i]}" "$runs" ffmpeg "${theirs[$i]}" "${mine[$i]}"
done
cmp -s <(tail -c 31752000 "$work/dec/track.wav") <(tail -c 31752000 "$work/dec/ref.wav") \
  || { echo "ape_bench: decoded audio differs" >&2; exit 1; }
bench_pair_table "${names[@]}"
