#!/usr/bin/env bash
# Makes the release packages of built trees: for each, a Debian package of the
# plug-ins (brevolt_<version>_<arch>.deb), one of the command-line host
# (brevolt-vsthost_<version>_<arch>.deb) and a tarball of both
# (brevolt-<version>-<arch>-linux.tar.gz, with the README, its docs/ and an
# install note), <arch> being Debian's name (amd64, arm64, armhf).
#
#   scripts/make-packages.sh [-o OUT_DIR] [BUILD_DIR...]
#
# Defaults: build/x86_64 build/aarch64 build/armhf into dist/packages/. Each
# build tree must be built; its files come from `cmake --install` (stripped),
# its version and architecture from the package.env CMake wrote there.
#
# Why two Debian packages: the plug-ins need only the C library (glibc 2.27
# and newer), vsthost also libsndfile and glibc 2.29. In one package the
# plug-ins would drag libsndfile onto every board and refuse to install on
# Debian 10 and Ubuntu 18.04, where they run.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

out=dist/packages
if [[ ${1:-} == -o ]]; then out=$2; shift 2; fi
builds=("$@")
((${#builds[@]})) || builds=(build/x86_64 build/aarch64 build/armhf)
mkdir -p "$out"
out=$(cd "$out" && pwd)

setting() { sed -n "s/^$1=//p" "$2/package.env"; }

# Files as the packages want them: owned by root, no group write, no
# timestamps newer than the release (reproducible archives).
normalise() {  # normalise DIR
  # No compiler's note in the binaries (.comment): nothing runs on it.
  find "$1" -type f \( -name '*.so' -o -path '*/bin/*' \) -exec "$strip" --remove-section=.comment {} +
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod go-w {} +
  find "$1" -exec touch -h -d "@$epoch" {} +
}

write_control() {  # write_control ROOT PACKAGE DEPENDS SUMMARY DESCRIPTION
  local root=$1 package=$2 depends=$3 summary=$4 description=$5
  mkdir -p "$root/DEBIAN"
  {
    echo "Package: $package"
    echo "Version: $version"
    echo "Architecture: $deb_arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)"
    echo "Depends: $depends"
    [[ $package == brevolt ]] && echo "Suggests: brevolt-vsthost"
    echo "Section: sound"
    echo "Priority: optional"
    echo "Description: $summary"
    printf '%s\n' "$description" | sed 's/^$/./; s/^/ /'
  } >"$root/DEBIAN/control"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
    xargs -r md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  touch -d "@$epoch" "$root" "$root/DEBIAN"
}

# /usr/share/doc/PACKAGE: the machine-readable copyright and the changelog,
# both compressed as Debian wants (gzip -9n).
add_debian_docs() {  # add_debian_docs ROOT PACKAGE
  local doc=$1/usr/share/doc/$2
  mkdir -p "$doc"
  cp packaging/copyright "$doc/copyright"
  {
    echo "$2 ($version) unstable; urgency=medium"
    echo
    echo "  * Brevolt $version: what changed is in /usr/share/doc/brevolt/NEWS.gz."
    echo
    echo " -- $maintainer  $(LC_ALL=C date -u -d "$release_date" '+%a, %d %b %Y %H:%M:%S +0000')"
  } | gzip -9n >"$doc/changelog.gz"
}

for build in "${builds[@]}"; do
  [[ -f $build/package.env ]] || { echo "make-packages: $build is not a configured build tree" >&2; exit 1; }
  version=$(setting version "$build")
  release_date=$(setting release_date "$build")
  deb_arch=$(setting deb_arch "$build")
  maintainer=$(setting maintainer "$build")
  strip=$(setting strip "$build")
  epoch=$(date -u -d "$release_date" +%s)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT

  # ---- brevolt: the plug-ins and the documents ------------------------------
  root=$work/brevolt
  DESTDIR=$root cmake --install "$build" --prefix /usr --strip --component plugins >/dev/null
  DESTDIR=$root cmake --install "$build" --prefix /usr --component docs >/dev/null
  # A directory install is not stripped by --strip: the VST3 bundle's library.
  if [[ -d $root/usr/lib/vst3 ]]; then
    find "$root/usr/lib/vst3" -name '*.so' -exec "$strip" --strip-unneeded {} +
  fi
  doc=$root/usr/share/doc/brevolt
  rm "$doc/LICENSE"  # the copyright file holds it
  gzip -9n "$doc/NEWS"
  add_debian_docs "$root" brevolt
  normalise "$root"
  write_control "$root" brevolt "libc6 (>= 2.27)" \
    "tape-echo audio effect (VST 2.4 and LV2 plug-ins)" \
"Brevolt is a stereo tape echo for music: its repeats follow the song's
tempo in note lengths (or a short slap), wobble like worn tape, grow darker
and grittier with age, can be fed back past unity without running away, and
step aside while the playing is loud. Seven controls and seven factory
programs; every architecture renders the same samples.

This package holds the VST 2.4 plug-in (/usr/lib/vst/brevolt.so) and the LV2
plug-in (/usr/lib/lv2/brevolt.lv2) for hosts such as Ardour, Carla, Qtractor,
REAPER, Zynthian or MODEP.$( [[ -d $root/usr/lib/vst3 ]] && printf ' The VST3 plug-in is in\n/usr/lib/vst3/brevolt.vst3.')"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/brevolt_${version}_${deb_arch}.deb" >/dev/null

  # ---- brevolt-vsthost: the command-line host -------------------------------
  host_root=$work/brevolt-vsthost
  DESTDIR=$host_root cmake --install "$build" --prefix /usr --strip --component vsthost >/dev/null
  gzip -9n "$host_root/usr/share/man/man1/vsthost.1"
  add_debian_docs "$host_root" brevolt-vsthost
  normalise "$host_root"
  write_control "$host_root" brevolt-vsthost "libc6 (>= 2.29), libsndfile1 (>= 1.0.20)" \
    "command-line host for Linux VST 2.4 plug-ins" \
"vsthost loads a VST 2.4 plug-in library and shows what a host sees of it
(parameters, programs, channels), renders audio files through it with the
program, settings and tempo asked for, and writes test signals. It works
with any Linux VST 2.4 plug-in of its own architecture, Brevolt among them."
  dpkg-deb --root-owner-group -Zxz --build "$host_root" "$out/brevolt-vsthost_${version}_${deb_arch}.deb" >/dev/null

  # ---- the tarball: both, for copying by hand -------------------------------
  name=brevolt-$version-$deb_arch-linux
  tree=$work/$name
  mkdir -p "$tree/vst" "$tree/lv2" "$tree/bin" "$tree/man"
  cp "$root/usr/lib/vst/brevolt.so" "$tree/vst/"
  cp -r "$root/usr/lib/lv2/brevolt.lv2" "$tree/lv2/"
  cp "$host_root/usr/bin/vsthost" "$tree/bin/"
  gzip -dc "$host_root/usr/share/man/man1/vsthost.1.gz" >"$tree/man/vsthost.1"
  cp LICENSE README.md NEWS packaging/INSTALL "$tree/"
  cp -r docs "$tree/"  # what the README links to and shows
  if [[ -d $root/usr/lib/vst3/brevolt.vst3 ]]; then
    mkdir -p "$tree/vst3"
    cp -r "$root/usr/lib/vst3/brevolt.vst3" "$tree/vst3/"
    cat >>"$tree/INSTALL" <<'VST3'

The VST3 plug-in (vst3/brevolt.vst3, a folder) goes to ~/.vst3/ for one user
or /usr/local/lib/vst3/ for all: `mkdir -p ~/.vst3 && cp -r vst3/brevolt.vst3 ~/.vst3/`.
VST3
  fi
  normalise "$tree"
  tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -cf - "$name" | gzip -9n >"$out/$name.tar.gz"

  echo "packages: $out/brevolt_${version}_${deb_arch}.deb, brevolt-vsthost_${version}_${deb_arch}.deb, $name.tar.gz"
  rm -rf "$work"
  trap - EXIT
done
