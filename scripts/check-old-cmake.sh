#!/usr/bin/env bash
# Configures and builds the native x86-64 tree with Debian 11's own CMake
# (3.18, the oldest the project supports: Debian 11 and Raspberry Pi OS
# Bullseye), the plain way a board without presets does:
#   cmake -B BUILD -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build BUILD
# That CMake and its libraries come from pinned bullseye packages, unpacked
# beside the Debian 11 release root, and run on that root's C library: its
# programs are given the root's loader and library path (patchelf), so every
# run of them (the build's own re-checks too) is Debian 11's CMake on Debian
# 11's libraries. The compiler is this machine's.
#
#   scripts/check-old-cmake.sh [--fetch-only] [BUILD_DIR]   (default build/cmake-3.18)
# Ends non-zero if CMake 3.18 cannot configure or build the project.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-apt.sh
source_dir=$PWD
fetch_only=0
if [[ ${1:-} == --fetch-only ]]; then fetch_only=1; shift; fi
build=${1:-build/cmake-3.18}
root_dir=$PWD/build/old-cmake
suite=bullseye
cmake_version=3.18.4-2+deb11u1
libc_root=$PWD/build/sysroots/$suite-amd64
[[ -x $libc_root/lib64/ld-linux-x86-64.so.2 ]] ||
  { echo "check-old-cmake: no Debian 11 release root in $libc_root (scripts/fetch-sysroot.sh)" >&2; exit 1; }
command -v patchelf >/dev/null || { echo "check-old-cmake: patchelf is missing (scripts/install-deps.sh)" >&2; exit 1; }

# ---- Debian 11's CMake and what it runs on, once ----------------------------
stamp="$suite cmake $cmake_version layout 1"
root=$root_dir/root
if [[ ! -f $root/.stamp || $(cat "$root/.stamp") != "$stamp" ]]; then
  apt_dir=$root_dir/apt
  rm -rf "$root" "$apt_dir/debs"
  mkdir -p "$apt_dir/debs" "$root"
  private_apt "$apt_dir" "$suite" amd64
  private_apt_update check-old-cmake
  # cmake, cmake-data and every library they load: the dependency closure in
  # bullseye, with the C library's own packages left to the release root.
  mapfile -t wanted < <(apt-cache "${apt_options[@]}" depends --recurse --no-recommends --no-suggests \
      --no-conflicts --no-breaks --no-replaces --no-enhances --no-pre-depends "cmake=$cmake_version" |
    grep -v '^ ' | grep -vE '^<|^(libc6|libc-bin|libgcc-s1|gcc-10-base|debconf|dpkg|procps|cmake-data|cmake)$' |
    sort -u)
  (cd "$apt_dir/debs" &&
    apt-get -qq "${apt_options[@]}" download "cmake=$cmake_version" "cmake-data=$cmake_version" libgcc-s1 "${wanted[@]}")
  for deb in "$apt_dir"/debs/*.deb; do dpkg -x "$deb" "$root"; done
  # The programs run on the release root's loader and C library, and find
  # the libraries unpacked here first.
  libs=$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu:$libc_root/usr/lib/x86_64-linux-gnu
  for program in cmake ctest cpack; do
    patchelf --set-interpreter "$libc_root/lib64/ld-linux-x86-64.so.2" --force-rpath --set-rpath "$libs" \
      "$root/usr/bin/$program"
  done
  echo "$stamp" >"$root/.stamp"
fi
old_cmake=$root/usr/bin/cmake
"$old_cmake" --version | head -n1
((fetch_only)) && exit 0

# ---- The plain configure and build -----------------------------------------
rm -rf "$build"
"$old_cmake" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBREVOLT_RELEASE_SYSROOT="$libc_root" -DBREVOLT_DIST_DIR="$PWD/$build/dist"
"$old_cmake" --build "$build"
# The built tree is usable: its own tests of the version and the host run.
(cd "$build" && "$root/usr/bin/ctest" --output-on-failure -R '^(effect_tests|vsthost_cli_setup|vsthost_cli_version)$')
