#!/usr/bin/env bash
# The progress line as a user sees it: vsthost render on a terminal (a pty
# made by script(1)) shows it on stderr; with stderr not a terminal, or on a
# render shorter than the delay, nothing of it appears.
#   progress_cli_test.sh VSTHOST PLUGIN WORK_DIR
set -uo pipefail
vsthost=$1 plugin=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
"$vsthost" generate phrase "$work/long.wav" --seconds 20 >/dev/null || fail "cannot generate the input"
"$vsthost" generate impulse "$work/short.wav" --seconds 0.1 >/dev/null || fail "cannot generate the input"

on_terminal() {  # on_terminal LOG COMMAND: runs COMMAND with a pty as its terminal
  local log=$1; shift
  script -qec "$*" /dev/null </dev/null >"$log" 2>&1
}
render_long="'$vsthost' render '$plugin' '$work/long.wav' '$work/out.wav' --no-tail"

# 1. On a terminal, once the delay has passed (0 here), the line appears and
#    is drawn in place; the report on stdout follows as usual.
VSTHOST_PROGRESS_AFTER=0 on_terminal "$work/terminal.log" "$render_long" ||
  { cat "$work/terminal.log"; fail "the render on a terminal failed"; }
grep -q $'\rvsthost: rendering [0-9]*:[0-9][0-9].[0-9] of 0:20.0 ([0-9]* %)' "$work/terminal.log" ||
  { cat -A "$work/terminal.log" | head -20; fail "no progress line on the terminal"; }
grep -q '^levels: ' "$work/terminal.log" || fail "the render's report is missing on the terminal"
echo "ok: a progress line on a terminal"

# 2. stderr to a file, stdout still the terminal: no progress line anywhere.
VSTHOST_PROGRESS_AFTER=0 on_terminal "$work/redirected.log" "$render_long 2>'$work/stderr.txt'" ||
  fail "the render with stderr in a file failed"
if grep -q 'rendering' "$work/redirected.log" "$work/stderr.txt"; then
  fail "a progress line although stderr is not a terminal"
fi
# ...and none with no terminal at all.
VSTHOST_PROGRESS_AFTER=0 bash -c "$render_long" >"$work/plain.log" 2>&1 || fail "the plain render failed"
grep -q 'rendering' "$work/plain.log" && fail "a progress line without a terminal"
echo "ok: no progress line when stderr is not a terminal"

# 3. A short render on a terminal, with the usual delay: nothing of it.
on_terminal "$work/short.log" "'$vsthost' render '$plugin' '$work/short.wav' '$work/short-out.wav' --no-tail" ||
  fail "the short render failed"
grep -q 'rendering' "$work/short.log" && fail "a progress line on a short render"
echo "ok: no progress line on a short render"
exit 0
