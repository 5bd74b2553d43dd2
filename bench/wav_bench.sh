#!/usr/bin/env bash
# WAV to WAV speed against copying the same bytes, in the same run:
#   long   one ten-minute stereo 16-bit 44.1 kHz file (about 106 MB): velmo-convert --to wav
#          against cp of the same file (WAV to WAV must run at disk speed, within 10% of cp);
#   batch  500 half-second files in one folder: velmo-convert on the folder against cp -r of
#          it, which shows the cost per file of the converter (search, open, header, report);
#          dd with 64 KiB blocks is shown beside them: copying through memory in blocks the
#          size of the converter's, which is what a pump from decoder to encoder can reach;
#   start  one 0.1 s file: the fixed cost of starting velmo-convert (libraries, component,
#          threads), which the long case pays once. "long - start" is the copying itself.
# Every run starts without targets (hyperfine --prepare removes them). Prints each pair's mean
# wall-clock and CPU (user + system) times and the ratios velmo / cp, then the per-file
# overhead of the batch. The data chunks of the targets are checked against the sources.
#
# Usage: bench/wav_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build holding bin/velmo-convert (default: build-release)
#   RUNS       timed runs per command (default 10)
# Needs: hyperfine, sox, python3. Runs in a throw-away environment (own hives and home); the
# user hive sends targets to a folder of their own and allows WAV to WAV.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_init wav-bench "${1:-}" hyperfine sox python3 cmp
runs=${2:-10}
mkdir -p "$work/long" "$work/batch"

# Ten minutes of noise under a tone, so no file system can store it sparsely.
sox -n -r 44100 -b 16 -c 2 "$work/long/track.wav" synth 600 pinknoise brownnoise \
    synth 600 sine mix 330 vol 0.5
sox -n -r 44100 -b 16 -c 2 "$work/short.wav" synth 0.5 pinknoise whitenoise vol 0.5
sox -n -r 44100 -b 16 -c 2 "$work/tiny.wav" synth 0.1 sine 440 vol 0.5
for i in $(seq -w 1 500); do cp "$work/short.wav" "$work/batch/clip$i.wav"; done

cat >"$work/inner.sh" <<INNER
set -euo pipefail
# Targets go to out/ (a converted file never lands on its source), WAV to WAV is allowed,
# no sound, no folder opening, sources kept.
cat >"\$VELMO_USER_HIVE" <<HIVE
[Software\\Tarnwick Development\\Velmo\\Converter]
"TargetDirOn"=dword:00000001
"TargetDir"="$work/out/"
"AllowReconvert"=dword:00000001
"BeepOn"=dword:00000000
"OpenFolderOn"=dword:00000000
"KeepSourceOn"=dword:00000001
HIVE
hyperfine -N -w 2 -r $runs --export-json "$work/long.json" \
    --prepare "rm -rf $work/out $work/copy" \
    -n "cp long" "cp $work/long/track.wav $work/copy" \
    -n "dd long" "dd if=$work/long/track.wav of=$work/copy bs=64k status=none" \
    -n "velmo long" "$convert --to wav --existing reconvert $work/long/track.wav" >&2
hyperfine -N -w 1 -r $runs --export-json "$work/batch.json" \
    --prepare "rm -rf $work/out $work/copy" \
    -n "cp batch" "cp -r $work/batch $work/copy" \
    -n "velmo batch" "$convert --to wav --existing reconvert $work/batch" >&2
hyperfine -N -w 2 -r $runs --export-json "$work/start.json" \
    --prepare "rm -rf $work/out $work/copy" \
    -n "cp start" "cp $work/tiny.wav $work/copy" \
    -n "velmo start" "$convert --to wav --existing reconvert $work/tiny.wav" >&2
# Leave one converted copy of each to check.
"$convert" --to wav --existing reconvert "$work/long/track.wav" "$work/batch/clip001.wav" 2>/dev/null
INNER
bench_run bash "$work/inner.sh"

# The samples must arrive unchanged: the same data bytes after each file's own header.
python3 - "$work/long/track.wav" "$work/out/track.wav" "$work/batch/clip001.wav" \
    "$work/out/clip001.wav" <<'PY'
import struct, sys
def samples(path):
    d = open(path, "rb").read()
    pos = 12
    while pos + 8 <= len(d):
        cid, size = d[pos:pos + 4], struct.unpack_from("<I", d, pos + 4)[0]
        if cid == b"data":
            return d[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    sys.exit(f"wav_bench: no data chunk in {path}")
args = sys.argv[1:]
for src, dst in zip(args[::2], args[1::2]):
    if samples(src) != samples(dst):
        sys.exit(f"wav_bench: {dst} does not hold the samples of {src}")
PY

python3 - "$work" "$(stat -c %s "$work/long/track.wav")" <<'PY'
import json, sys
work, size = sys.argv[1], int(sys.argv[2])
def load(name):
    return {x["command"].split()[0]: x for x in json.load(open(f"{work}/{name}.json"))["results"]}
print(f"{'case':6} {'cp s':>8} {'velmo s':>8} {'ratio':>6}   {'cp cpu':>7} {'velmo cpu':>9} {'ratio':>6}")
rows = {}
for name in ("long", "batch", "start"):
    r = load(name)
    ref, our = r["cp"], r["velmo"]
    rc, oc = ref["user"] + ref["system"], our["user"] + our["system"]
    rows[name] = (ref, our)
    print(f"{name:6} {ref['mean']:8.3f} {our['mean']:8.3f} {our['mean'] / ref['mean']:6.2f}"
          f"   {rc:7.3f} {oc:9.3f} {oc / rc:6.2f}")
dd = load("long")["dd"]
print(f"{'dd':6} {dd['mean']:8.3f} {'':8} {'':6}   {dd['user'] + dd['system']:7.3f}"
      f"   (read/write in 64 KiB blocks, same long file)")
ref, our = rows["long"]
print(f"long file: {size / 1e6:.1f} MB, cp {size / ref['mean'] / 1e6:.0f} MB/s, "
      f"velmo {size / our['mean'] / 1e6:.0f} MB/s")
ref, our = rows["long"]
sref, sour = rows["start"]
def cpu(x):
    return x["user"] + x["system"]
print(f"long without the fixed start: cp {ref['mean'] - sref['mean']:.3f} s, "
      f"velmo {our['mean'] - sour['mean']:.3f} s (ratio "
      f"{(our['mean'] - sour['mean']) / (ref['mean'] - sref['mean']):.2f}); cpu cp "
      f"{cpu(ref) - cpu(sref):.3f} s, velmo {cpu(our) - cpu(sour):.3f} s (ratio "
      f"{(cpu(our) - cpu(sour)) / (cpu(ref) - cpu(sref)):.2f})")
ref, our = rows["batch"]
print(f"batch: {(our['mean'] - ref['mean']) / 500 * 1000:.2f} ms per file more than cp "
      f"({our['mean'] / 500 * 1000:.2f} ms per file in all)")
PY
