#!/usr/bin/env bash
# The audio path's benchmark: builds the native release build if needed, runs
# brevolt_bench (48 kHz; block sizes 32, 128, 1024; Brevolt's default program,
# a heavy setting and "Dusty Dub", beside a plain reference echo, Debian's
# ZamDelay and the bare block frame) and prints nanoseconds per stereo frame,
# multiples of real time and the ratios. Then counts instructions per frame of
# each case with callgrind at 128-frame blocks (32 for the block frame), which
# repeat exactly where timings on a shared machine do not.
#
#   scripts/bench.sh                       # uses build/x86_64
#   BUILD_DIR=build/mine scripts/bench.sh  # any native build directory
#   scripts/bench.sh --benchmark_filter=default   # extra flags go to the benchmark
#   NO_CALLGRIND=1 scripts/bench.sh        # timings only
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/x86_64}

# What the benchmark needs beyond the build itself, from Debian's archive.
missing=()
for pkg in libbenchmark-dev valgrind zam-plugins; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    echo "bench: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  echo "bench: $build is not a Release build; its figures would mean nothing" >&2
  exit 1
fi
cmake --build "$build" --target brevolt_bench
bin=$build/bench/brevolt_bench
if [[ ! -x $bin ]]; then
  echo "bench: $bin was not built (a native x86-64 build with libbenchmark-dev is needed)" >&2
  exit 1
fi

echo "== timings ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
# Twelve short repetitions per case, interleaved at random across cases, so a
# busy spell on a shared machine falls on all cases alike; each keeps its best.
"$bin" --benchmark_repetitions=12 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true "$@"

[[ -n ${NO_CALLGRIND:-} ]] && exit 0
echo
echo "== instructions per stereo frame (valgrind --tool=callgrind, steady state, 96000 frames)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=96000
declare -A ir
for case in default heavy dusty zamdelay reference frame; do
  if valgrind --tool=callgrind --toggle-collect=bench_counted_run --callgrind-out-file="$work/$case.out" \
      "$bin" --count="$case" >"$work/$case.log" 2>&1; then
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/$case.out")
    ir[$case]=$(awk -v t="$total" -v f="$frames" 'BEGIN { printf "%.1f", t / f }')
  else
    ir[$case]=""
    echo "bench: callgrind run of $case failed (see below)" >&2
    tail -5 "$work/$case.log" >&2
  fi
done
ratio() { [[ -n $1 && -n $2 ]] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }' || echo "-"; }
printf '%-48s %6s %14s %10s %10s\n' "case" "block" "instr/frame" "/ZamDelay" "/reference"
caption() {
  case $1 in
    default) echo "Brevolt, default program" ;;
    heavy) echo "Brevolt, Age/Wobble/Duck 100 %, Feedback 110 %" ;;
    dusty) echo "Brevolt, \"Dusty Dub\"" ;;
    zamdelay) echo "ZamDelay (zam-plugins), defaults" ;;
    reference) echo "plain reference echo" ;;
    frame) echo "block frame only (empty effect)" ;;
  esac
}
for case in default heavy dusty zamdelay reference; do
  printf '%-48s %6s %14s %10s %10s\n' "$(caption "$case")" 128 "${ir[$case]:--}" \
    "$(ratio "${ir[$case]}" "${ir[zamdelay]}")" "$(ratio "${ir[$case]}" "${ir[reference]}")"
done
if [[ -n ${ir[frame]} ]]; then
  printf '%-48s %6s %14s   (%s per block)\n' "$(caption frame)" 32 "${ir[frame]}" \
    "$(awk -v f="${ir[frame]}" 'BEGIN { printf "%.0f", f * 32 }')"
fi
