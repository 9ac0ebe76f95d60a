#!/usr/bin/env bash
# The delays a Linux user would pick instead of Brevolt, as Debian ships them,
# for the instruction counts under qemu (scripts/count.sh): fetches, once per
# architecture, zam-plugins (ZamDelay, VST 2.4), calf-plugins (Calf Vintage
# Delay, LV2), lsp-plugins-lv2 (LSP Slapback Delay Stereo, LV2) and
# ardour-lv2-plugins (ACE Delay, Ardour's own delay, LV2) from the machine's
# own Debian sources with `apt-get download`, unpacks them with `dpkg -x`
# under build/peers/<arch>/root and builds stand-ins for the libraries their
# DSP never calls (GL, X11, cairo, libsndfile, expat, fluidsynth: editors,
# sample files, presets, other plug-ins of the same library), so that dlopen
# with RTLD_NOW binds without them. A stand-in function traps if it is ever
# called, so a count can never pass through one unnoticed. Nothing is
# installed; the machine's package state is left alone.
#
#   scripts/fetch-peers.sh [amd64] [arm64] [armhf]    # default: all three
#
# Leaves the plug-ins under build/peers/<arch>/root (paths below) and the
# stand-ins in build/peers/<arch>/stubs (the guest's LD_LIBRARY_PATH).
# Safe to run again: a finished architecture is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/targets.sh

packages=(zam-plugins calf-plugins lsp-plugins-lv2 ardour-lv2-plugins)
# The libraries that come with every C and C++ runtime (the cross toolchains'
# and this machine's); everything else a plug-in names gets a stand-in.
runtime='^(libc|libm|libmvec|libdl|libpthread|librt|libstdc\+\+|libgcc_s|ld-linux[-a-z0-9_]*)\.so'

# The plug-in files, relative to the unpacked root, for an architecture.
plugin_files() {  # plugin_files TRIPLET
  echo usr/lib/vst/ZamDelay-vst.so
  echo "usr/lib/$1/calf/calf.so"
  echo usr/lib/lv2/lsp-plugins.lv2/lsp-plugins-lv2-1.2.5.so
  echo usr/lib/lv2/a-delay.lv2/a-delay.so
}

# Debian's architecture names of the targets, and the target of each.
declare -A target_of
names=()
for target in "${targets[@]}"; do
  target_of[${deb_arch[$target]}]=$target
  names+=("${deb_arch[$target]}")
done
(($#)) || set -- "${names[@]}"
for arch in "$@"; do
  target=${target_of[$arch]:-}
  [[ -n $target ]] || { echo "fetch-peers: unknown architecture $arch (one of: ${names[*]})" >&2; exit 2; }
  triplet=${multiarch[$target]}
  cc=gcc  # the build machine's own, unless the target needs a cross compiler
  [[ -z ${cross_root[$target]:-} ]] || cc=$triplet-gcc
  dir=$PWD/build/peers/$arch
  [[ -f $dir/ready ]] && continue

  mkdir -p "$dir/download"
  for pkg in "${packages[@]}"; do
    compgen -G "$dir/download/${pkg}_*_$arch.deb" >/dev/null && continue
    echo "fetch-peers: downloading $pkg:$arch"
    (cd "$dir/download" && apt-get download -q "$pkg:$arch")
  done
  rm -rf "$dir/root" "$dir/stubs"
  for deb in "$dir"/download/*_"$arch".deb; do dpkg -x "$deb" "$dir/root"; done

  files=()
  while read -r file; do
    [[ -f $dir/root/$file ]] || { echo "fetch-peers: the $arch packages hold no $file" >&2; exit 1; }
    files+=("$dir/root/$file")
  done < <(plugin_files "$triplet")

  # Stand-ins: every library named but not part of the runtime, defining
  # what the plug-ins take from it: the names under the symbol versions the
  # plug-ins ask of that file, and every name taken from no versioned
  # library (each stand-in defines them all: a plug-in finds them in
  # whichever of its libraries it names).
  mkdir -p "$dir/stubs"
  declare -A versions_of=()  # soname -> versions it must define
  stubbed=()
  for file in "${files[@]}"; do
    for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ $lib =~ $runtime ]] && continue
      [[ " ${stubbed[*]} " == *" $lib "* ]] || stubbed+=("$lib")
    done
    # "File: libsndfile.so.1" then "Name: libsndfile.so.1.0" lines.
    while read -r lib version; do
      [[ $lib =~ $runtime ]] && continue
      versions_of[$lib]+=" $version"
    done < <(readelf -V -W "$file" | awk '/File:/ { f = $5 } /Name:/ && f != "" { print f, $3 }')
  done
  # name[@version] of every strong undefined function and object.
  undefined=$(for file in "${files[@]}"; do
    readelf --dyn-syms -W "$file" | awk '$7 == "UND" && $5 == "GLOBAL" && ($4 == "FUNC" || $4 == "OBJECT") { print $4, $8 }'
  done | sort -u)
  for lib in "${stubbed[@]}"; do
    c=$dir/stubs/$lib.c map=$dir/stubs/$lib.map
    echo "void peers_stand_in_trap(void) { __builtin_trap(); }" >"$c"
    : >"$map"
    mine=()
    for version in ${versions_of[$lib]:-}; do
      mine+=("$version")
      echo "$version {" >>"$map"
      grep "@$version\$" <<<"$undefined" | sed 's/@.*//' | awk '{ print "  " $2 ";" }' >>"$map" || true
      echo "};" >>"$map"
    done
    while read -r kind name; do
      [[ -z $name ]] && continue
      local_name=${name%%@*} version=
      [[ $name == *@* ]] && version=${name#*@}
      if [[ -n $version ]]; then
        [[ " ${mine[*]} " == *" $version "* ]] || continue
      fi
      if [[ $kind == FUNC ]]; then
        echo "void $local_name(void) { __builtin_trap(); }" >>"$c"
      else
        echo "char $local_name[64];" >>"$c"
      fi
    done <<<"$undefined"
    flags=()
    [[ -s $map ]] && flags+=("-Wl,--version-script=$map")
    "$cc" -shared -fPIC -O1 -w -Wl,-soname,"$lib" "${flags[@]}" -o "$dir/stubs/$lib" "$c"
  done
  echo "fetch-peers: $arch ready (stand-ins: ${stubbed[*]:-none})"
  touch "$dir/ready"
done
