#!/usr/bin/env bash
# Lays out the release sysroots: Debian 11's C library, its static C++ runtime
# and libsndfile, one root per target architecture, unpacked from pinned
# packages of the bullseye suite. The shipped libraries are compiled against
# these headers and linked against these libraries, so they load on any
# system with glibc 2.27 or newer; the same roots serve as the old C library
# under qemu in the tests that load them there.
#
#   scripts/fetch-sysroot.sh            # every architecture, into build/sysroots/
#   scripts/fetch-sysroot.sh arm64      # one (amd64, arm64 or armhf)
#
# The machine's own apt sources and state are left alone: the package lists
# and the download cache live in build/sysroots/apt/. The mirror is the one
# the machine's Debian sources name (BREVOLT_DEBIAN_MIRROR overrides it).
# Safe to run again: a root whose stamp names the same packages is kept.
# Ends non-zero (having said why) when the suite cannot be reached.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-apt.sh

root_dir=${BREVOLT_SYSROOTS:-$PWD/build/sysroots}
suite=bullseye
architectures=("$@")
((${#architectures[@]})) || architectures=(amd64 arm64 armhf)

# Pinned to bullseye's final point release: the floor must not move under a
# rebuild.
packages=(
  libc6=2.31-13+deb11u11 libc6-dev=2.31-13+deb11u11 linux-libc-dev=5.10.223-1
  libgcc-10-dev=10.2.1-6 libstdc++-10-dev=10.2.1-6
  # libsndfile for the command-line host, and what its library links to
  libsndfile1=1.0.31-2 libsndfile1-dev=1.0.31-2 libflac8=1.3.3-2+deb11u2
  libogg0=1.3.4-0.1 libopus0=1.3.1-0.1 libvorbis0a=1.3.7-1 libvorbisenc2=1.3.7-1
)
# The layout's own version: raise it when the steps below change.
layout=3
stamp_text="$suite layout $layout ${packages[*]}"

complete() {  # complete ARCH: the root exists with the same pinned packages
  [[ -f $root_dir/$suite-$1/.stamp && $(cat "$root_dir/$suite-$1/.stamp") == "$stamp_text" ]]
}

wanted=()
for arch in "${architectures[@]}"; do
  complete "$arch" || wanted+=("$arch")
done
((${#wanted[@]})) || exit 0

apt_dir=$root_dir/apt
mkdir -p "$apt_dir/debs"
private_apt "$apt_dir" "$suite" "$(IFS=,; echo "${wanted[*]}")"
private_apt_update fetch-sysroot || exit 1

for arch in "${wanted[@]}"; do
  echo "laying out the $suite root for $arch in $root_dir/$suite-$arch"
  debs=$apt_dir/debs/$arch
  rm -rf "$debs" "$root_dir/$suite-$arch"
  mkdir -p "$debs" "$root_dir/$suite-$arch"
  specs=()
  for p in "${packages[@]}"; do specs+=("${p%%=*}:$arch=${p#*=}"); done
  if ! (cd "$debs" && apt-get -qq "${apt_options[@]}" download "${specs[@]}"); then
    echo "fetch-sysroot: could not download the pinned $suite packages for $arch" >&2
    exit 1
  fi
  for deb in "$debs"/*.deb; do
    dpkg -x "$deb" "$root_dir/$suite-$arch"
  done
  # A merged /usr, as on a Debian 11 system after usrmerge: /lib is usr/lib.
  # Under qemu-user a path missing from the root is looked up on this machine
  # instead, so the loader's search of /lib/<triplet> before /usr/lib/<triplet>
  # would otherwise find this machine's newer libraries first.
  for dir in lib lib64; do
    [[ -d $root_dir/$suite-$arch/$dir && ! -L $root_dir/$suite-$arch/$dir ]] || continue
    mkdir -p "$root_dir/$suite-$arch/usr/$dir"
    cp -a "$root_dir/$suite-$arch/$dir/." "$root_dir/$suite-$arch/usr/$dir/"
    rm -rf "${root_dir:?}/$suite-$arch/$dir"
    ln -s "usr/$dir" "$root_dir/$suite-$arch/$dir"
  done
  # Links such as usr/lib/<triplet>/libm.so -> /lib/<triplet>/libm.so.6 name
  # the running system's files; inside a root they must name the root's own,
  # or the link would take this machine's newer C library.
  find "$root_dir/$suite-$arch" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root_dir/$suite-$arch$(readlink "$link")")" "$link"
  done
  echo "$stamp_text" >"$root_dir/$suite-$arch/.stamp"
done
