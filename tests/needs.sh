#!/usr/bin/env bash
# Runs a test that needs programs or files the README's native package list
# does not install (Debian's LV2 hosts, JACK, Ardour, ...):
#   needs.sh WHAT=PACKAGE... -- COMMAND...
# WHAT is a program looked up on PATH, or an absolute path; PACKAGE is the
# Debian package that has it. When one is missing the test skips (exit 77:
# the tests' SKIP_RETURN_CODE) with a line naming the package; COMMAND may
# skip the same way (exit 77, having said why).
#
# With BREVOLT_TESTS_SKIP=fail (./test.sh sets it: it installs everything) a
# skip is a failure, so a missing install cannot hide a test there.
set -uo pipefail
missing=()
while (($#)) && [[ $1 != -- ]]; do
  what=${1%%=*} package=${1#*=}
  if [[ $what == /* ]]; then
    [[ -e $what ]] || missing+=("$what (Debian package $package)")
  else
    command -v "$what" >/dev/null || missing+=("$what (Debian package $package)")
  fi
  shift
done
(($#)) || { echo "usage: needs.sh WHAT=PACKAGE... -- COMMAND..." >&2; exit 2; }
shift

skip() {
  if [[ ${BREVOLT_TESTS_SKIP:-} == fail ]]; then
    echo "FAIL: this run must skip nothing (BREVOLT_TESTS_SKIP=fail); scripts/install-deps.sh installs what the tests need"
    exit 1
  fi
  exit 77
}
if ((${#missing[@]})); then
  echo "skipped: missing $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  skip
fi
"$@"
status=$?
((status == 77)) && skip
exit "$status"
