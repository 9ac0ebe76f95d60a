#!/usr/bin/env bash
# The shipped libraries on an older system: under Debian 11's C library
# (glibc 2.31, run through qemu-user with that release's root) a host built as
# the shipped binaries are loads the library and renders every factory
# program; the same renders under this machine's C library must be the same
# bits.
#
#   old_libc_render_test.sh OLD_RUNNER NEW_RUNNER VSTHOST REFUSED_LIBRARY WORK_DIR vst2 PLUGIN
#   old_libc_render_test.sh OLD_RUNNER NEW_RUNNER VSTHOST REFUSED_LIBRARY WORK_DIR vst3 PROBE
#
# OLD_RUNNER and NEW_RUNNER are command prefixes (word-split), e.g.
# "qemu-aarch64 -L build/sysroots/bullseye-arm64" and "qemu-aarch64 -L
# /usr/aarch64-linux-gnu"; an empty NEW_RUNNER runs natively. REFUSED_LIBRARY
# needs a newer C library: the old root must refuse it, which shows that the
# old C library, not this machine's, is the one in use. vst2: VSTHOST renders
# PLUGIN. vst3: PROBE is the command (word-split) that renders every program
# and prints one line per program with its render's hash ("vst3_probe render
# BUNDLE").
set -uo pipefail
read -r -a old <<<"$1"
read -r -a new <<<"$2"
vsthost=$3 refused=$4 work=$5 format=$6
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

# The old C library is the one the loader uses.
if "${old[@]}" "$vsthost" info "$refused" >"$work/refused.log" 2>&1; then
  fail "the old root loaded $refused, which needs glibc 2.36: the old C library is not in use"
fi
grep -q "GLIBC_2.36' not found" "$work/refused.log" ||
  { cat "$work/refused.log"; fail "the old root refused $refused, but not for its C library version"; }
echo "ok: the old root's C library refuses a library that needs GLIBC_2.36"

case $format in
  vst3)
    read -r -a probe <<<"$7"
    "${old[@]}" "${probe[@]}" >"$work/old.txt" 2>&1 ||
      { cat "$work/old.txt"; fail "the VST3 library does not run under the old C library"; }
    "${new[@]}" "${probe[@]}" >"$work/new.txt" 2>&1 ||
      { cat "$work/new.txt"; fail "the VST3 library does not run under this C library"; }
    count=$(grep -c '^program ' "$work/new.txt")
    ((count > 0)) || { cat "$work/new.txt"; fail "no program rendered"; }
    diff "$work/old.txt" "$work/new.txt" || fail "the VST3 renders differ between the two C libraries"
    echo "ok: all $count programs render the same bits through the VST3 library under both C libraries"
    exit 0
    ;;
  vst2) plugin=$7 ;;
  *) fail "unknown format $format (vst2 or vst3)" ;;
esac

# The VST 2.4 library loads there, and reports its programs.
"${old[@]}" "$vsthost" info "$plugin" >"$work/info.txt" 2>&1 ||
  { cat "$work/info.txt"; fail "$plugin does not load under the old C library"; }
programs=$(sed -n 's/^programs: *\([0-9]*\).*/\1/p' "$work/info.txt")
((programs > 0)) || { cat "$work/info.txt"; fail "no programs reported"; }
echo "ok: $plugin loads under the old C library ($programs programs)"

# Every program renders the same bits under both C libraries.
"${new[@]}" "$vsthost" generate phrase "$work/phrase.wav" --seconds 2 >/dev/null ||
  fail "cannot generate the test phrase"
status=0
for ((p = 0; p < programs; p++)); do
  for side in old new; do
    runner="$side[@]"
    "${!runner}" "$vsthost" render "$plugin" "$work/phrase.wav" "$work/$side-$p.wav" \
      --program "$p" --max-tail 3 >"$work/$side-$p.log" 2>&1 ||
      { cat "$work/$side-$p.log"; fail "program $p does not render under the $side C library"; }
  done
  if cmp -s "$work/old-$p.wav" "$work/new-$p.wav"; then
    echo "ok: program $p renders the same bits under both C libraries ($(stat -c %s "$work/new-$p.wav") bytes)"
  else
    echo "FAIL: program $p renders differently under the old C library: $(cmp "$work/old-$p.wav" "$work/new-$p.wav")"
    status=1
  fi
done
exit $status
