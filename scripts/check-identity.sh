#!/usr/bin/env bash
# Compares the identity scenario's output of the three targets bit for bit.
# Each build's ctest run writes <build dir>/identity.raw and, through the LV2
# library, <build dir>/identity_lv2.raw (interleaved left/right 32-bit
# little-endian floats) and, through the VST3 library, identity_vst3.raw; the
# armhf build also writes identity-vfp.raw, identity_lv2-vfp.raw and
# identity_vst3-vfp.raw, rendered on a processor without NEON. On a difference,
# prints the first frame and channel that differ with both values, and ends
# non-zero.
#
#   scripts/check-identity.sh                 # build/x86_64, build/aarch64, build/armhf (all files)
#   scripts/check-identity.sh A.raw B.raw ... # any files; the first is the reference
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)); then
  # The VST library's renders, then the LV2 library's (tests/identity/identity_lv2.cpp)
  # and the VST3 library's (tests/identity/identity_vst3.cpp).
  status=0
  "$0" build/x86_64/identity.raw build/aarch64/identity.raw build/armhf/identity.raw build/armhf/identity-vfp.raw ||
    status=1
  "$0" build/x86_64/identity_lv2.raw build/aarch64/identity_lv2.raw build/armhf/identity_lv2.raw \
    build/armhf/identity_lv2-vfp.raw || status=1
  "$0" build/x86_64/identity_vst3.raw build/aarch64/identity_vst3.raw build/armhf/identity_vst3.raw \
    build/armhf/identity_vst3-vfp.raw || status=1
  exit $status
fi
files=("$@")
if ((${#files[@]} < 2)); then
  echo "check-identity: need at least two files to compare" >&2
  exit 2
fi
for f in "${files[@]}"; do
  if [[ ! -f $f ]]; then
    echo "check-identity: missing $f (build and run that target's tests first)" >&2
    exit 1
  fi
done

# value FILE BYTE_OFFSET: the float at that offset, as decimal and as bits.
value() {
  local number bits
  number=$(od -An -v -t f4 -j "$2" -N 4 --endian=little "$1" | tr -d ' ')
  bits=$(od -An -v -t x4 -j "$2" -N 4 --endian=little "$1" | tr -d ' ')
  echo "$number (0x$bits)"
}

reference=${files[0]}
reference_size=$(stat -c %s "$reference")
status=0
for other in "${files[@]:1}"; do
  other_size=$(stat -c %s "$other")
  # cmp reports the first differing byte, 1-based; at end of the shorter file it says EOF.
  if first=$(cmp "$reference" "$other" 2>&1); then
    echo "identical: $reference and $other ($((reference_size / 8)) frames)"
    continue
  fi
  status=1
  byte=$(sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p' <<<"$first")
  if [[ -z $byte ]]; then
    echo "DIFFERENT: $reference has $((reference_size / 8)) frames, $other has $((other_size / 8)) ($first)"
    continue
  fi
  offset=$(((byte - 1) / 4 * 4))
  frame=$((offset / 8))
  channel=$(((offset / 4) % 2 == 0 ? 0 : 1))
  name=$([[ $channel == 0 ]] && echo left || echo right)
  differing=$(cmp -l "$reference" "$other" 2>/dev/null | awk '{ print int(($1 - 1) / 4) }' | uniq | wc -l || true)
  echo "DIFFERENT: $reference and $other"
  echo "  first difference at frame $frame, channel $channel ($name)"
  echo "  $reference: $(value "$reference" "$offset")"
  echo "  $other: $(value "$other" "$offset")"
  echo "  differing samples: $differing of $((reference_size / 4))"
  if ((reference_size != other_size)); then
    echo "  sizes differ: $reference_size and $other_size bytes"
  fi
done
exit $status
