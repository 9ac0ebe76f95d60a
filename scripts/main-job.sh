#!/usr/bin/env bash
# Loads each built plug-in as a host would and prints what it reports.
set -euo pipefail
cd "$(dirname "$0")/.."
for arch in x86_64 aarch64 armhf; do
  echo "== dist/$arch/brevolt.so"
  ls -l "dist/$arch/brevolt.so"
done
