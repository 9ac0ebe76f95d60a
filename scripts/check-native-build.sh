#!/usr/bin/env bash
# The README's native build, followed as a user on a board follows it, in a
# Debian 11 root (bullseye: GCC 10, CMake 3.18, googletest 1.10, glibc 2.31,
# what Raspberry Pi OS Bullseye ships) and a Debian 12 root (bookworm), made
# with debootstrap from the machine's Debian mirror. The commands are read
# from README.md itself, so the README and this check cannot drift apart:
# the fenced block after "Natively on a board" (the package list, configure,
# build, ctest, install) and the one after "What the whole suite uses" (the
# optional packages). A leading `sudo ` is dropped: they run as root.
#
# In each root (the machine is x86-64, so the roots are amd64: the same
# commands a board runs, on the same Debian toolchains):
#   1. only the README's package list, then its commands: configure, build,
#      ctest and install pass; a test skipped names a Debian package of the
#      README's optional list;
#   2. the optional packages, then the same commands again (the same tree,
#      as a user would: the configure finds JACK, the build adds mod-host):
#      all pass and nothing skips but, on Debian 11, the Ardour 7 tests (its
#      ardour is 6) and mod-host's (its JACK is too old for mod-host).
# Then the installed plug-in loads in the installed vsthost, and an install
# with DESTDIR puts the files under DESTDIR.
#
# The checkout (git's files: not build/ or dist/) is copied into the root as
# /src/brevolt, mod-host's source snapshot beside it where the build looks
# (../shared/third_party/). The bare roots are cached in build/native-roots/
# (by suite and layout), apt's downloads too; the roots are laid out again in
# build/native-check/ on each run. The two roots run at once, each building
# with BREVOLT_CHECK_JOBS jobs (default: the processors); ctest runs one test
# at a time, as the README has it (its long tests run alone anyway).
#
#   scripts/check-native-build.sh [SUITE...]     (default: bullseye bookworm)
# Ends non-zero if a step fails in any root; each root's log is in
# build/native-check/SUITE.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-apt.sh
repo=$PWD
suites=("$@")
((${#suites[@]})) || suites=(bullseye bookworm)
jobs=${BREVOLT_CHECK_JOBS:-$(nproc)}
cache_dir=$repo/build/native-roots
work_dir=$repo/build/native-check
snapshot=${BREVOLT_MOD_HOST_SOURCE:-$repo/../shared/third_party/mod-host-fae0c49.tar.gz}
# The bare root's own version: raise it when the way it is made changes.
layout=1
# Tests allowed to skip once the optional packages are in, by suite: Debian
# 11's ardour is 6 (the tests need Ardour 7) and its JACK is older than
# mod-host needs.
declare -A skip_with_everything=(
  [bullseye]="ardour_tests ardour_fails_on_heap_overrun ardour_fails_on_wrong_reloaded_value modhost_tests"
)

[[ $(id -u) -eq 0 ]] || { echo "check-native-build: run as root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "check-native-build: debootstrap is missing (scripts/install-deps.sh)" >&2; exit 1; }

# ---- The README's commands ---------------------------------------------------
# readme_block PATTERN: the first fenced block after the first line matching
# PATTERN, its `sudo ` dropped.
readme_block() {
  awk -v pattern="$1" '
    !found && $0 ~ pattern { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' README.md | sed -E 's/^sudo //; s/(&& |; )sudo /\1/g'
}
native=$(readme_block '^Natively on a board')
optional=$(readme_block '^What the whole suite uses')
for step in 'apt-get install' 'cmake -B build' 'cmake --build build' 'ctest' 'cmake --install build'; do
  grep -qF -- "$step" <<<"$native" ||
    { echo "check-native-build: README.md's native block has no '$step' (it reads):"$'\n'"$native" >&2; exit 1; }
done
grep -qE '^apt-get install ' <<<"$optional" ||
  { echo "check-native-build: README.md names no optional packages (a block after 'What the whole suite uses')" >&2; exit 1; }
# The optional packages, by name: a skipped test must name one of them.
optional_packages=" $(sed -E 's/^apt-get install//; s/\\$//' <<<"$optional" | tr -s ' \n' '  ') "

# ---- One root ------------------------------------------------------------------
bare_root() {  # bare_root SUITE: the cached tarball of a debootstrap root, made once
  local suite=$1
  local tarball=$cache_dir/$suite-layout$layout.tar
  if [[ ! -f $tarball ]]; then
    local fresh=$cache_dir/$suite-fresh
    rm -rf "$fresh"
    mkdir -p "$fresh"
    echo "debootstrap $suite from $(debian_mirror)" >&2
    debootstrap --variant=minbase "$suite" "$fresh" "$(debian_mirror)" >"$cache_dir/$suite-debootstrap.log" 2>&1 ||
      { tail -n 20 "$cache_dir/$suite-debootstrap.log" >&2; echo "check-native-build: debootstrap $suite failed" >&2; return 1; }
    rm -rf "$fresh"/var/cache/apt/archives/*.deb "$fresh"/var/lib/apt/lists/*_Packages
    tar -C "$fresh" --numeric-owner -cf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    rm -rf "$fresh"
  fi
  echo "$tarball"
}

# in_root ROOT COMMAND...: COMMAND in the root as root, with a clean
# environment (the build takes BREVOLT_CHECK_JOBS jobs).
in_root() {
  local root=$1; shift
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$@"
}

# skipped_tests LOG: the tests ctest's summary in LOG lists as skipped.
skipped_tests() {
  sed -nE 's/^\s+[0-9]+ - (.+) \(Skipped\)$/\1/p' "$1" | sort
}

# check_skips ROOT LOG ALLOWED: every test skipped in the ctest run that LOG
# shows said why, naming a Debian package of the README's optional list;
# with ALLOWED set ("none" or test names), only those may skip.
check_skips() {
  local root=$1 log=$2 allowed=$3 status=0 test reason packages package
  local last=$root/src/brevolt/build/Testing/Temporary/LastTest.log
  while read -r test; do
    [[ -n $test ]] || continue
    reason=$(awk -v name="$test" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " { current = substr($0, index($0, "Test: ") + 6) }
      current == name && /^skipped: / { print; exit }' "$last")
    echo "  skipped: $test: ${reason#skipped: }"
    packages=$(grep -oE 'Debian package [^,) ]+' <<<"$reason" | cut -d' ' -f3 || true)
    for package in ${packages:-"(none)"}; do
      if [[ $optional_packages != *" $package "* ]]; then
        echo "FAIL: $test skipped naming $package, not a package of the README's optional list"
        status=1
      fi
    done
    if [[ -n $allowed && " $allowed " != *" $test "* ]]; then
      echo "FAIL: $test skipped although the optional packages are installed"
      status=1
    fi
  done < <(skipped_tests "$log")
  return $status
}

check_suite() {  # check_suite SUITE: both passes in a fresh root of SUITE
  local suite=$1 start=$SECONDS tarball
  root=$work_dir/$suite/root  # global: the trap below unmounts it
  tarball=$(bare_root "$suite")
  umount_root() {
    local m
    for m in var/cache/apt/archives dev/shm dev/pts sys proc; do
      mountpoint -q "$root/$m" && umount "$root/$m"
    done
    return 0
  }
  trap umount_root EXIT
  rm -rf "$work_dir/$suite"
  mkdir -p "$root" "$cache_dir/$suite-archives/partial"
  tar -C "$root" --numeric-owner -xpf "$tarball"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # As a user answering yes; no service starts in the root.
  printf 'APT::Get::Assume-Yes "true";\nDpkg::Use-Pty "0";\n' >"$root/etc/apt/apt.conf.d/90check-native-build"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod +x "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount --bind "$cache_dir/$suite-archives" "$root/var/cache/apt/archives"

  mkdir -p "$root/src/brevolt"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$root/src/brevolt" -xf -
  if [[ -f $snapshot ]]; then
    mkdir -p "$root/src/shared/third_party"
    cp "$snapshot" "$root/src/shared/third_party/"
  fi
  { echo 'set -ex'; echo 'cd /src/brevolt'; echo "$native"; } >"$root/src/readme-native.sh"
  { echo 'set -ex'; echo "$optional"; } >"$root/src/readme-optional.sh"
  echo "[$suite] root ready ($((SECONDS - start)) s)"

  in_root "$root" apt-get -q update
  local pass=$SECONDS
  echo "[$suite] pass 1: the README's package list and commands"
  in_root "$root" bash /src/readme-native.sh 2>&1 | tee "$work_dir/$suite/pass1.log"
  check_skips "$root" "$work_dir/$suite/pass1.log" ""
  echo "[$suite] pass 1 passed ($((SECONDS - pass)) s)"

  pass=$SECONDS
  echo "[$suite] pass 2: the optional packages, then the README's commands again"
  in_root "$root" bash /src/readme-optional.sh
  in_root "$root" bash /src/readme-native.sh 2>&1 | tee "$work_dir/$suite/pass2.log"
  check_skips "$root" "$work_dir/$suite/pass2.log" "${skip_with_everything[$suite]:-none}"
  [[ -f $snapshot ]] ||
    echo "note: no mod-host snapshot at $snapshot (BREVOLT_MOD_HOST_SOURCE): its tests skipped"

  # What the install put in place works, and DESTDIR moves it.
  in_root "$root" bash -ec '
    vsthost info /usr/local/lib/vst/brevolt.so | grep -E "^name: +Brevolt"
    test -f /usr/local/lib/lv2/brevolt.lv2/manifest.ttl
    test -d /usr/local/lib/vst3/brevolt.vst3
    rm -rf /tmp/stage && DESTDIR=/tmp/stage cmake --install /src/brevolt/build >/dev/null
    test -f /tmp/stage/usr/local/lib/vst/brevolt.so && test -x /tmp/stage/usr/local/bin/vsthost'
  echo "[$suite] pass 2 passed ($((SECONDS - pass)) s)"
  umount_root
  trap - EXIT
  rm -rf "$work_dir/$suite"
  echo "[$suite] all passed in $((SECONDS - start)) s"
}

# One root's run (the script runs itself once per root, below).
if [[ -n ${BREVOLT_CHECK_SUITE:-} ]]; then
  check_suite "$BREVOLT_CHECK_SUITE"
  exit
fi

# ---- The roots, at once --------------------------------------------------------
echo "README's native commands:"$'\n'"$native"
echo "README's optional packages:$optional_packages"
mkdir -p "$cache_dir" "$work_dir"
pids=()
for suite in "${suites[@]}"; do
  # Each root in a mount namespace of its own: its mounts go with it even if
  # the check is killed.
  BREVOLT_CHECK_SUITE=$suite unshare --mount --propagation private "$repo/scripts/check-native-build.sh" \
    >"$work_dir/$suite.log" 2>&1 &
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null' INT TERM
status=0
for i in "${!suites[@]}"; do
  if wait "${pids[$i]}"; then
    grep -E '^\[[a-z]+\] |^  skipped: ' "$work_dir/${suites[$i]}.log"
  else
    status=1
    tail -n 60 "$work_dir/${suites[$i]}.log"
    echo "FAILED: the README's native build in ${suites[$i]} (the log: $work_dir/${suites[$i]}.log)"
  fi
done
exit $status
