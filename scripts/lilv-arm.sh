#!/usr/bin/env bash
# Debian's own LV2 host on the ARM bundles: lilv's lv2apply for arm64 and
# armhf, run under qemu-user on dist/aarch64/brevolt.lv2 and dist/armhf/
# brevolt.lv2, must write the samples the x86-64 lv2apply writes with the
# x86-64 bundle, for every preset in the bundle and a setting by hand.
#
#   scripts/lilv-arm.sh            # after the x86_64, aarch64 and armhf builds
#
# lilv-utils and the libraries it needs (lilv, serd, sord, sratom, libsndfile
# and its codecs) come from the Debian 12 (bookworm) archive for each
# architecture, fetched with apt-get download through a private sources list
# (the mirror the machine's own sources name) into build/lilv/<arch>/, and
# unpacked with dpkg -x; the C library is the cross toolchain's. The machine's
# apt sources and state are left alone. Safe to run again: a fetched
# architecture is kept.
#
# Under qemu-user a 32-bit guest cannot list directories on this machine's
# ext4 (lilv then finds no bundle), so the armhf guest reads a copy of its
# bundle on /dev/shm.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-apt.sh
source scripts/targets.sh

suite=bookworm
packages=(lilv-utils liblilv-0-0 libserd-0-0 libsord-0-0 libsratom-0-0 libsndfile1
  libflac12 libogg0 libopus0 libvorbis0a libvorbisenc2 libmpg123-0 libmp3lame0)
uri=urn:brevolt:tape-echo
root_dir=$PWD/build/lilv

fetch() {  # fetch ARCH: build/lilv/ARCH/root with lv2apply and its libraries
  local arch=$1 dir=$root_dir/$1
  [[ -x $dir/root/usr/bin/lv2apply && -f $dir/.stamp && $(cat "$dir/.stamp") == "${packages[*]}" ]] && return 0
  local apt_dir=$root_dir/apt
  private_apt "$apt_dir" "$suite" arm64,armhf
  if [[ ! -f $apt_dir/.updated ]]; then
    private_apt_update lilv-arm || return 1
    touch "$apt_dir/.updated"
  fi
  rm -rf "$dir"
  mkdir -p "$dir/debs"
  local specs=()
  for p in "${packages[@]}"; do specs+=("$p:$arch"); done
  (cd "$dir/debs" && apt-get -qq "${apt_options[@]}" download "${specs[@]}") || {
    echo "lilv-arm: could not download lilv-utils and its libraries for $arch" >&2
    return 1
  }
  for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir/root"; done
  echo "${packages[*]}" >"$dir/.stamp"
}

# The controls of each preset in a bundle's presets.ttl, one line each:
# "-c SYMBOL VALUE ..." (the file is this project's generated Turtle).
preset_controls() {
  awk '/^<.*>$/ { if (line != "") print line; line = " " }
       /lv2:symbol/ { gsub(/"/, "", $2); symbol = $2 }
       /pset:value/ { line = line " -c " symbol " " $2 }
       END { if (line != "") print line }' "$1"
}

work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/brevolt-lilv.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT

for target in aarch64 armhf; do fetch "${deb_arch[$target]}"; done
for target in "${targets[@]}"; do
  [[ -f dist/$target/brevolt.lv2/brevolt.so && -f dist/$target/brevolt.lv2/presets.ttl ]] || {
    echo "lilv-arm: dist/$target/brevolt.lv2 is not built" >&2
    exit 1
  }
done

# Each target's bundle alone in an LV2 path of its own; armhf's on tmpfs.
mkdir -p "$work/x86_64" "$work/aarch64" "$shm/armhf"
cp -r dist/x86_64/brevolt.lv2 "$work/x86_64/"
cp -r dist/aarch64/brevolt.lv2 "$work/aarch64/"
cp -r dist/armhf/brevolt.lv2 "$shm/armhf/"

dist/x86_64/vsthost generate phrase "$work/phrase.wav" >/dev/null
frames_bytes=$((176400 * 2 * 4))  # the phrase: 4 s at 44.1 kHz, 2 channels of float

render() {  # render TARGET OUT CONTROLS...
  local target=$1 out=$2
  shift 2
  if [[ $target == x86_64 ]]; then
    LV2_PATH=$work/x86_64 timeout 120 lv2apply -i "$work/phrase.wav" -o "$out" "$@" $uri
    return
  fi
  local root=$root_dir/${deb_arch[$target]}/root lv2_path=$work/$target
  [[ $target == armhf ]] && lv2_path=$shm/armhf
  # shellcheck disable=SC2046  # the emulator command splits into words
  timeout 300 $(emulator "$target") \
    -E LD_LIBRARY_PATH="$root/usr/lib/${multiarch[$target]}" -E LV2_PATH="$lv2_path" \
    "$root/usr/bin/lv2apply" -i "$work/phrase.wav" -o "$out" "$@" $uri
}

# The samples only: libsndfile stamps a float WAV's PEAK chunk with the time.
same_samples() {
  [[ $(stat -c %s "$1") == $(stat -c %s "$2") ]] &&
    cmp -s <(tail -c "$frames_bytes" "$1") <(tail -c "$frames_bytes" "$2")
}

mapfile -t settings < <(preset_controls dist/x86_64/brevolt.lv2/presets.ttl)
settings+=(" -c time 4.0 -c fb 75.0")
((${#settings[@]} >= 2)) || { echo "lilv-arm: no presets found in the bundle" >&2; exit 1; }
failures=0
for i in "${!settings[@]}"; do
  read -r -a controls <<<"${settings[$i]}"
  render x86_64 "$work/x86_64.wav" "${controls[@]}" >/dev/null
  for target in aarch64 armhf; do
    if render "$target" "$work/$target.wav" "${controls[@]}" >/dev/null && same_samples "$work/x86_64.wav" "$work/$target.wav"; then
      echo "lv2apply $target:${settings[$i]}: the x86-64 samples"
    else
      echo "lv2apply $target:${settings[$i]}: DIFFERENT from x86-64 (or failed)"
      failures=$((failures + 1))
    fi
  done
done
((failures == 0)) || { echo "lilv-arm: $failures renders differ" >&2; exit 1; }
echo "lilv-arm: Debian's arm64 and armhf lv2apply render the x86-64 samples in all ${#settings[@]} settings"
