#!/usr/bin/env bash
# Builds and runs every test on every target: the native suite, the AArch64
# and armhf suites under qemu-user, the cross-target identity check, the
# instruction-count goals (scripts/count.sh check), Debian's ARM lv2apply on
# the ARM bundles, the sources' layout (.clang-format), and the release checks
# (packages, the README's native build on Debian 11 and 12, the pictures
# script).
# Ends non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1
# Everything the tests drive is installed now: a test that would skip for a
# missing program fails instead (tests/needs.sh), so none is hidden here.
export BREVOLT_TESTS_SKIP=fail

failures=()
run() {  # run NAME COMMAND...: runs a step, remembers a failure, goes on
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then failures+=("$name"); fi
}

for preset in x86_64 aarch64 armhf; do
  run "configure $preset" cmake --preset "$preset" -DBREVOLT_TESTS=ON
  run "build $preset" cmake --build --preset "$preset"
done
for preset in aarch64 armhf x86_64; do
  run "tests $preset" ctest --preset "$preset"
done

run "identical output on x86_64, aarch64 and armhf" scripts/check-identity.sh
run "instruction counts: the same steady cost at 90 as at 120 BPM" scripts/count.sh check
run "Debian's arm64 and armhf lv2apply render the x86-64 samples" scripts/lilv-arm.sh
# What ./build.sh ends with: every built plug-in as a host sees it, and the
# demo phrase through every program on every target, bit for bit.
run "the main job" scripts/main-job.sh
run "the sources as .clang-format lays them out" scripts/check-format.sh

# The release: the packages of the three trees (contents, Depends, the real
# hosts' tools on an installed root, lintian); the README's native build
# word for word in Debian 11 and 12 roots; the pictures script still runs
# (into a throwaway folder).
run "packages" scripts/check-packages.sh
run "the README's native build on Debian 11 and 12" scripts/check-native-build.sh
pictures=$(mktemp -d)
pictures_made() {  # one spectrogram and one echo train per factory program, all PNG
  local programs
  programs=$(dist/x86_64/vsthost info dist/x86_64/brevolt.so | sed -n 's/^programs: *\([0-9]*\).*/\1/p')
  [[ $(file -b --mime-type "$pictures"/*.png | sort -u) == image/png &&
     $(ls "$pictures"/*-spectrogram.png | wc -l) -eq $programs && $(ls "$pictures"/*-echoes.png | wc -l) -eq $programs ]]
}
run "pictures of the sound" scripts/render-pictures.sh "$pictures"
run "pictures: one spectrogram and one echo train per program" pictures_made
rm -rf "$pictures"

run "extra checks" scripts/extra-checks.sh

if ((${#failures[@]})); then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "all tests passed on x86_64, aarch64 and armhf"
