#!/usr/bin/env bash
# Runs vsthost as a user does and checks its exit status and what it prints.
# usage: expect_cli.sh STATUS PATTERN -- COMMAND...
#   STATUS   the exit status the command must end with
#   PATTERN  an extended regular expression its output (stdout and stderr) must match
set -uo pipefail
expected_status=$1 pattern=$2
shift 2
[[ ${1:-} == -- ]] && shift

output=$("$@" 2>&1)
status=$?
echo "\$ $*"
echo "$output"
echo "(exit status $status)"
if ((status != expected_status)); then
  echo "FAIL: expected exit status $expected_status"
  exit 1
fi
if ! grep -Eq -- "$pattern" <<<"$output"; then
  echo "FAIL: output does not match: $pattern"
  exit 1
fi
echo "ok"
