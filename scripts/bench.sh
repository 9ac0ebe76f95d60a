#!/usr/bin/env bash
# The audio path's benchmark. First the figure that counts: instructions per
# frame on x86-64, AArch64 and armhf (with and without NEON), counted under
# qemu by scripts/count.sh, by block size and beside the peers (ZamDelay,
# Calf Vintage Delay, LSP Slapback Delay, ACE Delay) and a plain reference echo. Then x86-64 timings as a second figure: brevolt_bench from
# the native release build (48 kHz; block sizes 32, 128, 1024; the same cases)
# prints nanoseconds per stereo frame, multiples of real time and the ratios.
# Timings on a shared machine move from run to run; the counts do not.
#
#   scripts/bench.sh                       # timings from build/x86_64
#   BUILD_DIR=build/mine scripts/bench.sh  # timings from any native build directory
#   scripts/bench.sh --benchmark_filter=default   # extra flags go to the benchmark
#   NO_TIMINGS=1 scripts/bench.sh          # counts only (the same as scripts/count.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/x86_64}

# What the benchmark needs beyond the build itself, from Debian's archive.
missing=()
for pkg in libbenchmark-dev zam-plugins; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    echo "bench: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

scripts/count.sh
[[ -n ${NO_TIMINGS:-} ]] && exit 0
echo

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  echo "bench: $build is not a Release build; its figures would mean nothing" >&2
  exit 1
fi
cmake --build "$build" -j 2 --target brevolt_bench
bin=$build/bench/brevolt_bench
if [[ ! -x $bin ]]; then
  echo "bench: $bin was not built (a native x86-64 build with libbenchmark-dev is needed)" >&2
  exit 1
fi

echo "== x86-64 timings ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
# Twelve short repetitions per case, interleaved at random across cases, so a
# busy spell on a shared machine falls on all cases alike; each keeps its best.
"$bin" --benchmark_repetitions=12 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true "$@"

