#!/usr/bin/env bash
# Builds the plug-in for x86-64, AArch64 and armhf into dist/<arch>/ (the VST
# library brevolt.so, the LV2 bundle brevolt.lv2/ and the VST3 bundle
# brevolt.vst3/), makes the packages of each (Debian packages and tarballs,
# dist/packages/) and runs its main job:
# every built plug-in is loaded as a host loads it and reports what a host
# sees.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

for preset in x86_64 aarch64 armhf; do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# Which C library the shipped libraries need: the release floor, unless the
# release roots were missing (then loudly). The interface tests of each build
# check every shipped library against it.
missed_floor=()
for preset in x86_64 aarch64 armhf; do
  floor=$(sed -n 's/^BREVOLT_GLIBC_FLOOR:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  if ! ctest --preset "$preset" --no-tests=error -R '^(lv2_|vst3_)?library_interface$' >"build/$preset/floor.txt" 2>&1; then
    missed_floor+=("$preset")
    grep FAIL "build/$preset/floor.txt" >&2 || true
  fi
done
if ((${#missed_floor[@]} == 0)); then
  echo "== C library: every dist/<arch>/brevolt.so, brevolt.lv2/brevolt.so and brevolt.vst3 library needs glibc ${floor} or newer"
else
  cat >&2 <<'WARNING'

******************************************************************************
*** WARNING: the libraries above need a newer C library than the release  ***
*** floor (built without the Debian 11 release roots: glibc 2.36 and up). ***
*** Run scripts/fetch-sysroot.sh, then ./build.sh again.                  ***
******************************************************************************

WARNING
fi

echo "== packages"
scripts/make-packages.sh

scripts/main-job.sh
