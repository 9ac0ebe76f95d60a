#!/usr/bin/env bash
# Builds and runs every test on every target: the native suite, the AArch64
# and armhf suites under qemu-user, the cross-target identity check, and
# Debian's ARM lv2apply on the ARM bundles.
# Ends non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1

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
run "Debian's arm64 and armhf lv2apply render the x86-64 samples" scripts/lilv-arm.sh

if [[ -x scripts/extra-checks.sh ]]; then
  run "extra checks" scripts/extra-checks.sh
fi

if ((${#failures[@]})); then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "all tests passed on x86_64, aarch64 and armhf"
