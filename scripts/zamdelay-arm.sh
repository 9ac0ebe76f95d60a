#!/usr/bin/env bash
# Debian's ZamDelay for the ARM targets, for the instruction counts under qemu
# (scripts/count.sh): fetches zam-plugins for arm64 and armhf from the
# machine's own Debian sources once (the version installed natively when the
# archive has it), unpacks it under build/zamdelay/<arch>/ and builds, with
# the cross compilers, stand-in libGL.so.1 and libX11.so.6 for the guest's
# loader. The plug-in only needs those for its editor, which is never opened:
# the stand-ins define the GL and X11 functions it names (so that dlopen with
# RTLD_NOW binds) and trap if one is ever called.
#
#   scripts/zamdelay-arm.sh [arm64] [armhf]    # default: both
#
# Leaves build/zamdelay/<arch>/root/usr/lib/vst/ZamDelay-vst.so and the
# stand-ins in build/zamdelay/<arch>/stubs/ (for the guest's LD_LIBRARY_PATH).
# Safe to run again: a finished architecture is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

(($#)) || set -- arm64 armhf
for arch in "$@"; do
  case $arch in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) echo "zamdelay-arm: unknown architecture $arch (arm64 or armhf)" >&2; exit 2 ;;
  esac
  dir=$PWD/build/zamdelay/$arch
  plugin=$dir/root/usr/lib/vst/ZamDelay-vst.so
  if [[ -f $plugin && -f $dir/stubs/libGL.so.1 && -f $dir/stubs/libX11.so.6 ]]; then
    continue
  fi

  mkdir -p "$dir/download"
  if ! compgen -G "$dir/download/zam-plugins_*_$arch.deb" >/dev/null; then
    version=$(dpkg-query -W -f='${Version}' zam-plugins 2>/dev/null || true)
    echo "zamdelay-arm: downloading zam-plugins:$arch${version:+ $version}"
    (cd "$dir/download" &&
      { apt-get download -q "zam-plugins:$arch${version:+=$version}" ||
        apt-get download -q "zam-plugins:$arch"; })
  fi
  debs=("$dir"/download/zam-plugins_*_"$arch".deb)
  rm -rf "$dir/root"
  dpkg -x "${debs[0]}" "$dir/root"
  if [[ ! -f $plugin ]]; then
    echo "zamdelay-arm: ${debs[0]} holds no usr/lib/vst/ZamDelay-vst.so" >&2
    exit 1
  fi

  # What else it needs must come with the cross toolchain's runtime.
  for lib in $(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
      libGL.so.1 | libX11.so.6) ;;
      *) [[ -e /usr/$triplet/lib/$lib ]] || {
           echo "zamdelay-arm: $plugin needs $lib, not in /usr/$triplet/lib" >&2
           exit 1
         } ;;
    esac
  done

  # The functions it takes from no versioned library: GL's and X11's.
  mkdir -p "$dir/stubs"
  readelf --dyn-syms -W "$plugin" |
    awk '$7 == "UND" && $5 == "GLOBAL" && $4 == "FUNC" && $8 !~ /@/ { print $8 }' | sort -u >"$dir/stubs/symbols"
  leftover=$(grep -v '^gl\|^X' "$dir/stubs/symbols" || true)
  if [[ -n $leftover ]]; then
    echo "zamdelay-arm: $plugin also takes these from no versioned library: $leftover" >&2
    exit 1
  fi
  for lib in GL X11; do
    if [[ $lib == GL ]]; then pattern='^gl'; soname=libGL.so.1; else pattern='^X'; soname=libX11.so.6; fi
    grep "$pattern" "$dir/stubs/symbols" | sed 's/.*/void &(void) { __builtin_trap(); }/' >"$dir/stubs/$lib.c"
    "$triplet-gcc" -shared -fPIC -O1 -Wl,-soname,$soname -o "$dir/stubs/$soname" "$dir/stubs/$lib.c"
  done
  echo "zamdelay-arm: $plugin ready (stand-in libGL.so.1, libX11.so.6 in $dir/stubs)"
done
