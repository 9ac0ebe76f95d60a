#!/usr/bin/env bash
# Checks one identity render against its pinned SHA-256 in expected.sha256
# (beside this script): NAME is the render's name there (identity.raw,
# identity_lv2.raw, ...), FILE the render this build wrote. Every target and
# both armhf audio paths must give the pinned bytes; a differing hash means the
# output changed, and fails.
#
#   check_render_hash.sh NAME FILE
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 NAME FILE" >&2
  exit 2
fi
name=$1 file=$2
pins="$(dirname "$0")/expected.sha256"
expected=$(awk -v n="$name" '$2 == n { print $1 }' "$pins")
if [[ -z $expected ]]; then
  echo "no pinned hash for $name in $pins" >&2
  exit 1
fi
if [[ ! -f $file ]]; then
  echo "missing render $file" >&2
  exit 1
fi
actual=$(sha256sum "$file" | cut -d' ' -f1)
if [[ $actual != "$expected" ]]; then
  echo "OUTPUT CHANGED: $file hashes to $actual; pinned for $name: $expected" >&2
  exit 1
fi
echo "pinned: $file is $name ($actual)"
