#!/usr/bin/env bash
# Builds mod-host, MOD's LV2 host (a test tool, GPL-3.0: never shipped, linked
# or copied into the project), from its source snapshot into the build tree,
# against Debian's JACK and lilv:
#   tests/lv2/build-mod-host.sh TARBALL FOLDER
# Leaves FOLDER/mod-host, or FOLDER/missing.txt saying what is missing (a
# Debian package, or the snapshot); the build goes on either way and the
# mod-host tests skip with that message.
set -uo pipefail
tarball=$1
folder=$2
mkdir -p "$folder"
rm -f "$folder/missing.txt"
missing() { echo "$*" >"$folder/missing.txt"; echo "mod-host not built: $*"; exit 0; }

[[ -f $tarball ]] || missing "the mod-host source snapshot $tarball"
for tool in make pkg-config; do
  command -v "$tool" >/dev/null || missing "Debian package $tool"
done
for pair in jack:libjack-jackd2-dev lilv-0:liblilv-dev fftw3:libfftw3-dev fftw3f:libfftw3-dev; do
  pkg-config --exists "${pair%%:*}" 2>/dev/null || missing "Debian package ${pair#*:} (pkg-config ${pair%%:*})"
done
[[ -f /usr/include/readline/readline.h ]] || missing "Debian package libreadline-dev"
# mod-host reads the transport's tick_double, which JACK has since 1.9.19
# (Debian 12; Debian 11's is 1.9.17).
grep -qs JackTickDouble "$(pkg-config --variable=includedir jack)/jack/types.h" ||
  missing "Debian package libjack-jackd2-dev of JACK 1.9.19 or newer (Debian 12), for the transport's tick_double"

stamp="$folder/built-from"
if [[ -x $folder/mod-host && -f $stamp && $(cat "$stamp") == "$(sha256sum <"$tarball")" ]]; then
  exit 0
fi
source_dir=$folder/source
rm -rf "$source_dir"
mkdir -p "$source_dir"
tar -xzf "$tarball" -C "$source_dir" --strip-components=1 || missing "a readable mod-host snapshot ($tarball)"
if ! make -C "$source_dir" -j2 >"$folder/build.log" 2>&1; then
  tail -n 20 "$folder/build.log"
  missing "a mod-host that builds (see $folder/build.log)"
fi
cp "$source_dir/mod-host" "$folder/mod-host"
sha256sum <"$tarball" >"$stamp"
