#!/usr/bin/env bash
# Every speed and memory figure in one run, on the same input files: each conversion pair this
# build can do (WAV to FORMAT and FORMAT to WAV, the formats read from `velmo-convert
# --formats`) against the reference tool for that pair, a batch of short files with one job
# and with one per processor, the search of a generated 100,000-file tree against `find`, the
# start-up cost, and the peak memory of a 60-minute file and of a 2,000-file batch.
#
# Usage: bench/run.sh [--quick] [RUNS]
#   --quick  small inputs and one run each: checks the script itself in a minute or two
#   RUNS     timed runs per command (default 5; 1 with --quick)
# Builds the shared Release folder build-release once (configured without windows and tests
# when it does not exist yet), then writes build/bench/results.md (medians and ratios, with
# the load average) and build/bench/ratios.png. On a shared machine run it niced:
#   nice -n 10 bench/run.sh
# Needs: cmake, ninja, hyperfine, sox, flac, lame, mpg123, vorbis-tools, ffmpeg, gnuplot,
# /usr/bin/time, python3.
set -euo pipefail

quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)

# One Release build, shared by every benchmark script.
release="$root/build-release"
if [ ! -f "$release/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_GUI=OFF \
      -DVELMO_BUILD_TESTS=OFF -DVELMO_WERROR=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$release" -j2 >/dev/null

source "$root/bench/lib.sh"
bench_init bench-run "$release" hyperfine sox flac lame mpg123 oggenc oggdec ffmpeg gnuplot \
    python3 /usr/bin/time
runs=${1:-$([ "$quick" = 1 ] && echo 1 || echo 5)}
out="$root/build/bench"
mkdir -p "$out" "$work/src" "$work/ref" "$work/ours"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

if [ "$quick" = 1 ]; then
  track_s=5 batch_files=20 batch_s=1 tree_dirs=20 tree_per_dir=50 long_s=20 many_files=50
else
  track_s=180 batch_files=200 batch_s=2 tree_dirs=1000 tree_per_dir=100 long_s=3600 many_files=2000
fi
jobs=$(nproc)

# ---- Conversion pairs ---------------------------------------------------------------------
# The reference tool for each pair, at the quality that matches ours at "normal".
reference_encoder() {  # FORMAT WAV OUT
  case $1 in
    mp3) echo "lame -S --preset medium --noreplaygain $2 $3" ;;
    ogg) echo "oggenc -Q -q 5 -o $3 $2" ;;
    flac) echo "flac -s -f -5 -o $3 $2" ;;
    wma) echo "ffmpeg -v error -y -i $2 -c:a wmav2 -b:a 128k $3" ;;
    *) echo "" ;;
  esac
}
reference_decoder() {  # FORMAT IN WAV
  case $1 in
    mp3) echo "mpg123 -q -w $3 $2" ;;
    ogg) echo "oggdec -Q -o $3 $2" ;;
    flac) echo "flac -s -f -d -o $3 $2" ;;
    ape | wma) echo "ffmpeg -v error -y -i $2 $3" ;;
    *) echo "" ;;
  esac
}
ours() { echo "$convert --existing reconvert -o $work/ours $*"; }
# Our quality where "normal" is not what the reference tool is given: WMA's normal preset is
# 96 kbit/s, the reference encodes at 128k, so ours is measured at 128 as well.
ours_quality() {  # FORMAT
  case $1 in
    wma) echo "--bitrate 128" ;;
    *) echo "" ;;
  esac
}

bench_track "$track_s" "$work/src/track.wav"
formats=$(bench_run "$convert" --formats | grep -vx wav || true)
declare -a cases=()
declare -A label=()
for f in $formats; do
  # Encode: WAV to the format.
  ref=$(reference_encoder "$f" "$work/src/track.wav" "$work/ref/track.$f")
  cases+=("enc-$f")
  label["enc-$f"]="wav → $f"
  if [ -n "$ref" ]; then
    bench_pair "enc-$f" "$runs" "${ref%% *}" "$ref" \
        "$(ours --to "$f" $(ours_quality "$f") "$work/src/track.wav")"
  else
    bench_run hyperfine -N -r "$runs" --export-json "$work/enc-$f.json" \
        -n "velmo enc-$f" "$(ours --to "$f" "$work/src/track.wav")" >&2
  fi
  # Decode: the format to WAV, from a file the reference tool wrote (ours when there is none).
  if [ -f "$work/ref/track.$f" ]; then
    cp "$work/ref/track.$f" "$work/src/track.$f"
  else
    cp "$work/ours/track.$f" "$work/src/track.$f"
  fi
  ref=$(reference_decoder "$f" "$work/src/track.$f" "$work/ref/track-$f.wav")
  cases+=("dec-$f")
  label["dec-$f"]="$f → wav"
  if [ -n "$ref" ]; then
    bench_pair "dec-$f" "$runs" "${ref%% *}" "$ref" "$(ours --to wav "$work/src/track.$f")"
  else
    bench_run hyperfine -N -r "$runs" --export-json "$work/dec-$f.json" \
        -n "velmo dec-$f" "$(ours --to wav "$work/src/track.$f")" >&2
  fi
  rm -f "$work/src/track.$f"
done

# ---- Batch: the same short files with one job and with one per processor ------------------
mkdir -p "$work/batch" "$work/batch-out"
bench_track "$batch_s" "$work/batch/0000.wav"
for i in $(seq 1 $((batch_files - 1))); do cp "$work/batch/0000.wav" "$work/batch/$(printf %04d "$i").wav"; done
batch_cmd() { echo "$convert --to flac --existing reconvert -q -o $work/batch-out -j $1 $work/batch"; }
bench_run hyperfine -N -w 1 -r "$runs" --export-json "$work/batch.json" \
    -n "jobs 1" "$(batch_cmd 1)" -n "jobs $jobs" "$(batch_cmd "$jobs")" >&2

# ---- Search: a generated tree against find ------------------------------------------------
# Files named as the target format are found and left out, so the run is the search alone.
python3 - "$work/tree" "$tree_dirs" "$tree_per_dir" <<'PY'
import os, sys
top, dirs, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(dirs):
    folder = os.path.join(top, f"{d // 100:02d}", f"{d:04d}")
    os.makedirs(folder, exist_ok=True)
    for i in range(per):
        open(os.path.join(folder, f"track {i:03d}.flac"), "w").close()
PY
bench_run hyperfine -N -i -w 1 -r "$runs" --export-json "$work/search.json" \
    -n "find" "find $work/tree -type f -name *.flac" \
    -n "velmo search" "$convert --to flac -q $work/tree" >&2

# ---- Start-up: a tenth of a second of audio ---------------------------------------------
sox -n -r 44100 -b 16 -c 2 "$work/src/tiny.wav" synth 0.1 sine 440
bench_run hyperfine -N -w 2 -r $((runs * 4)) --export-json "$work/start.json" \
    -n "flac tiny" "flac -s -f -5 -o $work/ref/tiny.flac $work/src/tiny.wav" \
    -n "velmo tiny" "$(ours --to flac "$work/src/tiny.wav")" \
    -n "velmo --version" "$convert --version" >&2

# ---- Peak memory ------------------------------------------------------------------------
peak_kib() {  # COMMAND...: the largest resident set, KiB
  bench_run /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}
bench_track "$long_s" "$work/src/long.wav"
mem_long_flac=$(peak_kib "$convert" --to flac --existing reconvert -q -o "$work/ours" "$work/src/long.wav")
mem_long_mp3=$(peak_kib "$convert" --to mp3 --existing reconvert -q -o "$work/ours" "$work/src/long.wav")
rm -f "$work/src/long.wav"
mkdir -p "$work/many"
sox -n -r 44100 -b 16 -c 2 "$work/many/00000.wav" synth 0.2 sine 440
for i in $(seq 1 $((many_files - 1))); do cp "$work/many/00000.wav" "$work/many/$(printf %05d "$i").wav"; done
mem_many=$(peak_kib "$convert" --to flac --existing reconvert -q -o "$work/many-out" "$work/many")

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- Table and chart ----------------------------------------------------------------------
python3 - "$work" "$out" "$jobs" "$runs" "$quick" "$load_before" "$load_after" \
    "$mem_long_flac" "$mem_long_mp3" "$mem_many" "$long_s" "$many_files" "$batch_files" \
    "$((tree_dirs * tree_per_dir))" "${cases[@]}" -- "$(for c in "${cases[@]}"; do printf '%s\t' "${label[$c]}"; done)" <<'PY'
import json, os, sys
args = sys.argv[1:]
(work, out, jobs, runs, quick, load_before, load_after, mem_flac, mem_mp3, mem_many, long_s,
 many, batch_files, tree_files) = args[:14]
rest = args[14:]
cases = rest[:rest.index("--")]
labels = rest[rest.index("--") + 1].rstrip("\t").split("\t")

def results(name):
    return json.load(open(f"{work}/{name}.json"))["results"]

def pick(res, velmo):
    return next((r for r in res if r["command"].startswith("velmo") == velmo), None)

lines = []
add = lines.append
add("# Velmora benchmark" + (" (quick mode: inputs too small for real figures)" if quick == "1" else ""))
add("")
add(f"Medians of {runs} run(s) per command; ratios are ours / reference (below 1.00: faster). "
    f"Load average (1, 5, 15 min) before: {load_before}; after: {load_after}; {jobs} processors.")
add("")
add("| pair | reference | reference s | velmo s | ratio | target |")
add("|---|---|---:|---:|---:|---|")
chart = []
for case, label in zip(cases, labels):
    res = results(case)
    ref, our = pick(res, False), pick(res, True)
    if ref is None:
        add(f"| {label} | (no reference tool) | | {our['median']:.3f} | | |")
        continue
    ratio = our["median"] / ref["median"]
    tool = ref["command"].split(" ")[0]
    add(f"| {label} | {tool} | {ref['median']:.3f} | {our['median']:.3f} | {ratio:.2f} | "
        f"{'met' if ratio <= 1.05 else 'MISSED'} (≤ 1.05) |")
    chart.append((label, ratio, 1.05))

search = results("search")
find_s, our_s = pick(search, False)["median"], pick(search, True)["median"]
search_ratio = our_s / find_s
chart.append((f"search", search_ratio, 1.2))
batch = results("batch")
one, many_jobs = batch[0]["median"], batch[1]["median"]
speedup = one / many_jobs
start = {r["command"]: r["median"] for r in results("start")}

add("")
add("| measure | figure | target |")
add("|---|---:|---|")
add(f"| batch of {batch_files} short files, 1 job | {one:.3f} s | |")
add(f"| same batch, {jobs} jobs | {many_jobs:.3f} s | |")
add(f"| speed-up, {jobs} jobs over 1 | {speedup:.2f}x | {'met' if speedup >= 1.85 else 'MISSED'} (≥ 1.85x on 2 cores) |")
add(f"| search of {int(tree_files):,} files: find | {find_s:.3f} s | |")
add(f"| search of {int(tree_files):,} files: velmo-convert | {our_s:.3f} s | |")
add(f"| search ratio | {search_ratio:.2f} | {'met' if search_ratio <= 1.2 else 'MISSED'} (≤ 1.2) |")
add(f"| start-up: velmo-convert --version | {start['velmo --version'] * 1000:.1f} ms | |")
add(f"| start-up: 0.1 s file to FLAC, velmo / flac | {start['velmo tiny'] * 1000:.1f} / {start['flac tiny'] * 1000:.1f} ms | |")
length = f"{int(long_s) // 60}-minute" if int(long_s) >= 60 else f"{long_s}-second"
for what, kib in ((f"{length} file to FLAC", mem_flac),
                  (f"{length} file to MP3", mem_mp3),
                  (f"{int(many):,}-file batch to FLAC, {jobs} jobs", mem_many)):
    mib = int(kib) / 1024
    add(f"| peak memory, {what} | {mib:.1f} MiB | {'met' if mib <= 60 else 'MISSED'} (≤ 60 MiB) |")

text = "\n".join(lines) + "\n"
open(f"{out}/results.md", "w").write(text)
print(text)
with open(f"{work}/chart.dat", "w") as f:
    for label, ratio, target in chart:
        f.write(f'"{label}" {ratio:.4f} {target}\n')
PY

gnuplot <<GP
set terminal pngcairo size 900,480 font "sans,10"
set output "$out/ratios.png"
set title "velmo-convert time / reference tool time (median; lower is faster)"
set style data histograms
set style fill solid 0.8 border -1
set boxwidth 0.7
set yrange [0:*]
set xtics rotate by -30
set key top left
set grid ytics
plot "$work/chart.dat" using 2:xtic(1) title "ratio" lc rgb "#3070b0", \
     "" using 0:3 with points lc rgb "#c03030" pt 7 ps 1.2 title "target (at most)"
GP
echo "bench/run.sh: wrote $out/results.md and $out/ratios.png" >&2
