#!/usr/bin/env bash
# Builds the plug-in for x86-64, AArch64 and armhf into dist/<arch>/ and runs
# its main job: every built plug-in is loaded as a host loads it and reports
# what a host sees.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

for preset in x86_64 aarch64 armhf; do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

scripts/main-job.sh
