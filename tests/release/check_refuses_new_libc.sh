#!/usr/bin/env bash
# The interface check against a library that needs glibc 2.36: it must fail,
# name the symbol and its version, and name the object that references it.
#   check_refuses_new_libc.sh CHECK_SCRIPT LIBRARY LINK_MAP
set -uo pipefail
check=$1 library=$2 map=$3

output=$(bash "$check" --floor 2.27 --map "$map" "$library" 2>&1)
status=$?
echo "$output"
fail() { echo "FAIL: $*"; exit 1; }
((status != 0)) || fail "the check passed a library that needs GLIBC_2.36"
grep -q 'needs arc4random from GLIBC_2.36, newer than the floor GLIBC_2.27' <<<"$output" ||
  fail "the check did not name arc4random and its version"
grep -q 'referenced by .*needs_new_libc\.c\.o' <<<"$output" ||
  fail "the check did not name the object that references arc4random"
echo "ok: the check refuses a library above the floor and names the object"
