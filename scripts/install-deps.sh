#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Safe to run again: it only asks apt for missing packages,
# and when nothing is missing it touches neither dpkg's state nor the network.
set -euo pipefail

native_packages=(
  cmake ninja-build g++ binutils
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  qemu-user
  googletest
  libsndfile1-dev  # audio files for the command-line host (tools/vsthost)
  zam-plugins      # third-party VST 2.4 plug-ins the host is tested on
  clang libclang-rt-14-dev  # libFuzzer and clang's sanitizer runtimes
  clang-format              # the sources' layout (.clang-format, scripts/check-format.sh)
  libbenchmark-dev valgrind # x86-64 timings (scripts/bench.sh); callgrind, to see counts by function
  lv2-dev                   # the LV2 headers the LV2 binding compiles against
  lilv-utils jalv jackd2    # LV2 hosts the bundle is tested with (lv2info, lv2apply, jalv on jackd)
  # mod-host, MOD's LV2 host, built from ../shared/third_party/ into the build tree (tests/lv2/modhost)
  libjack-jackd2-dev liblilv-dev libreadline-dev libfftw3-dev
  sordi                     # sord_validate, which lv2-dev's lv2_validate runs
  ardour                    # Ardour 7: ardour7-lua runs sessions headless (tests/ardour)
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad  # gst-launch-1.0, wavparse, the lv2 element
  lintian                   # the Debian packages' check (scripts/check-packages.sh)
  sox gnuplot-nox           # the pictures of the sound (scripts/render-pictures.sh)
  debootstrap               # Debian 11 and 12 roots for the README's native build (scripts/check-native-build.sh)
)
# The host is built for the ARM targets too; Debian's multiarch packages give
# the cross builds libsndfile (headers in /usr/include, libraries in
# /usr/lib/<triplet>/).
foreign_architectures=(arm64 armhf)
foreign_packages=(libsndfile1-dev:arm64 libsndfile1-dev:armhf)

installed() {  # installed PACKAGE[:ARCH]
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for pkg in "${native_packages[@]}" "${foreign_packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
missing_architectures=()
known_architectures=$(dpkg --print-foreign-architectures)
for arch in "${foreign_architectures[@]}"; do
  grep -qx "$arch" <<<"$known_architectures" || missing_architectures+=("$arch")
done

if ((${#missing[@]} || ${#missing_architectures[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing Debian packages: ${missing[*]}${missing_architectures[*]:+; missing dpkg architectures: ${missing_architectures[*]}} (run as root to install them)" >&2
    exit 1
  fi
  for arch in "${missing_architectures[@]}"; do
    echo "adding dpkg architecture: $arch"
    dpkg --add-architecture "$arch"
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
  fi
  apt-get update -qq
  # jackd2 asks (debconf) whether to enable real-time priority; non-interactive
  # installs take the default answer, and the tests run jackd with its dummy
  # driver, which needs no real-time priority.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The release roots the shipped binaries are built against (Debian 11's C
# library and C++ runtime). Without them everything still builds, but the
# libraries then need this machine's glibc: say so loudly, and let the build
# go on (the interface tests fail on it).
if ! "$(dirname "$0")/fetch-sysroot.sh"; then
  cat >&2 <<'WARNING'

******************************************************************************
*** The Debian 11 (bullseye) release roots could not be laid out.          ***
*** The libraries built now are linked against this machine's C library:  ***
*** they need glibc 2.36 and will not load on Debian 11, Ubuntu 22.04 or  ***
*** older systems. Run scripts/fetch-sysroot.sh again once the Debian     ***
*** archive's bullseye suite can be reached.                              ***
******************************************************************************

WARNING
fi
