# Shared by the benchmark scripts (sourced, not run): the one Release build folder, the tool
# checks, the throw-away work folder, generated tracks, runs in an isolated environment, and
# the table of pair ratios.
#
#   source "$(dirname "$0")/lib.sh"
#   bench_init NAME BUILD_DIR_ARGUMENT TOOL...   # sets root, build, convert, work
#
# Every script takes the build folder as its first argument; without one it uses the shared
# Release build folder build-release (see bench/README.md for the commands that make it).

bench_default_build=build-release

# bench_init NAME [BUILD_DIR] TOOL...: checks tools and the build, makes the work folder
# (removed on exit) and exports the build's hive folder for run-isolated.sh.
bench_init() {
  bench_name=$1
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local wanted=${1:-}
  shift || true
  build=$(cd "${wanted:-$root/$bench_default_build}" 2>/dev/null && pwd) ||
    { echo "$bench_name: no build folder ${wanted:-$root/$bench_default_build}" >&2; exit 1; }
  convert="$build/bin/velmo-convert"
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing" >&2; exit 1; }
  done
  [ -x "$convert" ] || { echo "$bench_name: $convert not built" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/$bench_name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export VELMO_BUILD_ETC="$build/etc/velmora"
}

# Runs a command in a throw-away environment (own hives, home and XDG folders).
bench_run() { "$root/cmake/run-isolated.sh" "$@"; }

# bench_track SECONDS PATH: stereo 16-bit 44.1 kHz noise under a tone (pink noise in one
# channel, brown in the other), so no codec and no file system has an easy time with it.
bench_track() {
  sox -n -r 44100 -b 16 -c 2 "$2" synth "$1" pinknoise brownnoise synth "$1" sine mix 220 vol 0.5
}

# bench_pair NAME RUNS THEIR_LABEL THEIR_COMMAND OUR_COMMAND: one hyperfine run of both
# commands into $work/NAME.json (the reference first, ours named "velmo NAME").
bench_pair() {
  bench_run hyperfine -N -w 1 -r "$2" --export-json "$work/$1.json" \
      -n "$3 $1" "$4" -n "velmo $1" "$5" >&2
}

# bench_pair_table CASE...: the table of each case's mean times and the ratios velmo / theirs
# of the mean, the best run and the CPU time (user + system).
bench_pair_table() {
  python3 - "$work" "$@" <<'PY'
import json, sys
work, names = sys.argv[1], sys.argv[2:]
print(f"{'case':8} {'tool s':>8} {'velmo s':>8} {'mean':>6} {'best':>6} {'cpu':>6}   (ratios velmo / tool)")
for n in names:
    res = json.load(open(f"{work}/{n}.json"))["results"]
    ref = next(x for x in res if not x["command"].startswith("velmo"))
    our = next(x for x in res if x["command"].startswith("velmo"))
    cpu = (our["user"] + our["system"]) / (ref["user"] + ref["system"])
    print(f"{n:8} {ref['mean']:8.3f} {our['mean']:8.3f} {our['mean'] / ref['mean']:6.2f}"
          f" {our['min'] / ref['min']:6.2f} {cpu:6.2f}")
PY
}
