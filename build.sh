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
# release roots were missing (then loudly).
below_floor=1
vst3_interface() {  # vst3_interface BUNDLE: every library in a VST3 bundle
  local library
  for library in "$1"/Contents/*-linux/brevolt.so; do
    bash tests/check_library_interface.sh --exports GetPluginFactory,ModuleEntry,ModuleExit --floor "$floor" \
      "$library" || return 1
  done
}
for preset in x86_64 aarch64 armhf; do
  floor=$(sed -n 's/^BREVOLT_GLIBC_FLOOR:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  if ! bash tests/check_library_interface.sh --exports VSTPluginMain --floor "$floor" "dist/$preset/brevolt.so" \
      >"build/$preset/floor.txt" ||
    ! bash tests/check_library_interface.sh --exports lv2_descriptor --floor "$floor" \
      "dist/$preset/brevolt.lv2/brevolt.so" >>"build/$preset/floor.txt" ||
    ! vst3_interface "dist/$preset/brevolt.vst3" >>"build/$preset/floor.txt"; then
    below_floor=0
    grep FAIL "build/$preset/floor.txt" >&2
  fi
done
if ((below_floor)); then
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
