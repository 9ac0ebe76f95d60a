#!/usr/bin/env bash
# The shipped VST3 library on an older system: under Debian 11's C library
# (glibc 2.31, through qemu-user with that release's root) a host built as
# the shipped binaries are loads the VST3 library and renders every factory
# program; the renders under this machine's C library must be the same bits.
#
#   old_libc_vst3_test.sh OLD_RUNNER NEW_RUNNER PROBE VSTHOST REFUSED_LIBRARY WORK_DIR
#
# PROBE is the command (word-split) that renders every program and prints one
# line per program with its render's hash: "vst3_probe render BUNDLE".
# VSTHOST and REFUSED_LIBRARY show that the old root's C
# library is the one in use: it must refuse a library that needs glibc 2.36.
set -uo pipefail
read -r -a old <<<"$1"
read -r -a new <<<"$2"
read -r -a probe <<<"$3"
vsthost=$4 refused=$5 work=$6
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

if "${old[@]}" "$vsthost" info "$refused" >"$work/refused.log" 2>&1; then
  fail "the old root loaded $refused, which needs glibc 2.36: the old C library is not in use"
fi
grep -q "GLIBC_2.36' not found" "$work/refused.log" ||
  { cat "$work/refused.log"; fail "the old root refused $refused, but not for its C library version"; }
echo "ok: the old root's C library refuses a library that needs GLIBC_2.36"

"${old[@]}" "${probe[@]}" >"$work/old.txt" 2>&1 || { cat "$work/old.txt"; fail "the VST3 library does not run under the old C library"; }
"${new[@]}" "${probe[@]}" >"$work/new.txt" 2>&1 || { cat "$work/new.txt"; fail "the VST3 library does not run under this C library"; }
count=$(grep -c '^program ' "$work/new.txt")
((count > 0)) || { cat "$work/new.txt"; fail "no program rendered"; }
if ! diff "$work/old.txt" "$work/new.txt"; then
  fail "the VST3 renders differ between the two C libraries"
fi
echo "ok: all $count programs render the same bits through the VST3 library under both C libraries"
