#!/usr/bin/env bash
# expect-failure.sh SUITE LIBRARY PATTERN
# Runs the Ardour suite's export case (SUITE: the ardour_tests program) with
# LIBRARY, a deliberately faulty build of the VST 2.4 library, in place of the
# shipped one. Passes only when the case fails, its output has a line
# matching PATTERN (an extended regular expression: the fault's reason), and
# its LV2 cases, which run the shipped bundle first, passed.
set -uo pipefail
(($# == 3)) || { sed -n '2,7p' "$0" >&2; exit 2; }
suite=$1 library=$2 pattern=$3

output=$(BREVOLT_ARDOUR_VST_LIBRARY=$library "$suite" \
  --gtest_filter='ArdourExport.ExportOfAReloadedSessionStartsAtItsValues' 2>&1)
status=$?
echo "$output"
echo "== the suite ended with status $status"
((status != 0)) || { echo "FAIL: the suite passed on a faulty library ($library)"; exit 1; }
for lv2 in "LV2, preset Horn Echo" "LV2, values set by hand"; do
  grep -q "^$lv2: the export equals" <<<"$output" ||
    { echo "FAIL: the LV2 case \"$lv2\" did not pass, so the failure proves nothing"; exit 1; }
done
grep -Eq "$pattern" <<<"$output" || { echo "FAIL: no line matches \"$pattern\""; exit 1; }
echo "the suite failed on the faulty library, as it must"
