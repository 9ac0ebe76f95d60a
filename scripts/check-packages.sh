#!/usr/bin/env bash
# Checks the release packages as a user's system meets them:
#   1. every Debian package and tarball unpacks into a throwaway root with
#      exactly the files expected, owned by root;
#   2. its Depends hold: each shipped binary needs no library outside them and
#      no C library version above the one they name; the control fields carry
#      the build's version and architecture;
#   3. the amd64 packages, installed with dpkg into a throwaway root, are
#      found by the real tools where users' hosts look: lilv's lv2ls and
#      lv2info with LV2_PATH on the installed lib/lv2, the installed vsthost
#      on the installed VST library;
#   4. lintian (Debian 12's) reports no error and no warning on any package.
#
#   scripts/check-packages.sh [BUILD_DIR...]   (default: the three presets' trees)
# The packages are made afresh from the built trees into a temporary folder
# (scripts/make-packages.sh). Ends non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
builds=("$@")
((${#builds[@]})) || builds=(build/x86_64 build/aarch64 build/armhf)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

scripts/make-packages.sh -o "$work/packages" "${builds[@]}" || { echo "FAIL: the packages could not be made"; exit 1; }

setting() { sed -n "s/^$1=//p" "$2/package.env"; }
field() { dpkg-deb -f "$1" "$2"; }  # field DEB NAME

# The files a package must hold, one path a line, sorted.
expected_brevolt() {  # expected_brevolt VST3_LIST
  {
    echo usr/lib/vst/brevolt.so
    printf 'usr/lib/lv2/brevolt.lv2/%s\n' brevolt.so brevolt.ttl manifest.ttl presets.ttl brevolt-mono-in.ttl presets-mono-in.ttl
    [[ -n $1 ]] && sed 's|^|usr/lib/vst3/|' <<<"$1"
    printf 'usr/share/doc/brevolt/%s\n' README.md NEWS.gz copyright changelog.gz
    (cd docs && find . -type f -printf 'usr/share/doc/brevolt/docs/%P\n')
  } | LC_ALL=C sort
}
expected_vsthost() {
  printf '%s\n' usr/bin/vsthost usr/share/man/man1/vsthost.1.gz \
    usr/share/doc/brevolt-vsthost/copyright usr/share/doc/brevolt-vsthost/changelog.gz | LC_ALL=C sort
}
expected_tarball() {  # expected_tarball NAME VST3_LIST
  {
    printf '%s\n' LICENSE README.md NEWS INSTALL vst/brevolt.so bin/vsthost man/vsthost.1 |
      sed "s|^|$1/|"
    printf '%s\n' brevolt.so brevolt.ttl manifest.ttl presets.ttl brevolt-mono-in.ttl presets-mono-in.ttl | sed "s|^|$1/lv2/brevolt.lv2/|"
    [[ -n $2 ]] && sed "s|^|$1/vst3/|" <<<"$2"
    (cd docs && find . -type f -printf "$1/docs/%P\n")
  } | LC_ALL=C sort
}
files_in() { (cd "$1" && find . -type f -printf '%P\n' -o -type l -printf '%P\n' | LC_ALL=C sort); }
same_list() {  # same_list WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    ok "$1 holds exactly the $(wc -l <<<"$2") files expected"
  else
    fail "$1 does not hold the files expected (< expected, > found):"
    diff <(echo "$2") <(echo "$3") | grep '^[<>]'
  fi
}

for build in "${builds[@]}"; do
  version=$(setting version "$build")
  deb_arch=$(setting deb_arch "$build")
  arch=$(setting arch "$build")
  vst3=""
  if [[ -d dist/$arch/brevolt.vst3 ]] && grep -q '^brevolt_vst3:' <(ninja -C "$build" -t targets all 2>/dev/null); then
    vst3=$(cd "dist/$arch" && find brevolt.vst3 -type f | LC_ALL=C sort)
  fi
  plugin_deb=$work/packages/brevolt_${version}_${deb_arch}.deb
  host_deb=$work/packages/brevolt-vsthost_${version}_${deb_arch}.deb
  tarball=$work/packages/brevolt-$version-$deb_arch-linux.tar.gz
  echo "== $deb_arch ($build): $(basename "$plugin_deb"), $(basename "$host_deb"), $(basename "$tarball")"

  # ---- 1. What each holds --------------------------------------------------
  root=$work/unpacked-$deb_arch
  mkdir -p "$root/plugins" "$root/host" "$root/tarball"
  dpkg-deb -x "$plugin_deb" "$root/plugins" && dpkg-deb -x "$host_deb" "$root/host" &&
    tar -C "$root/tarball" -xzf "$tarball" || fail "$deb_arch: a package does not unpack"
  same_list "$(basename "$plugin_deb")" "$(expected_brevolt "$vst3")" "$(files_in "$root/plugins")"
  same_list "$(basename "$host_deb")" "$(expected_vsthost)" "$(files_in "$root/host")"
  same_list "$(basename "$tarball")" "$(expected_tarball "brevolt-$version-$deb_arch-linux" "$vst3")" \
    "$(files_in "$root/tarball")"
  for archive in "$plugin_deb" "$host_deb"; do
    owners=$(dpkg-deb -c "$archive" | awk '{ print $2 }' | sort -u)
    [[ $owners == root/root ]] || fail "$(basename "$archive"): files not owned by root/root: $owners"
  done
  tar_owners=$(tar -tvzf "$tarball" --numeric-owner | awk '{ print $2 }' | sort -u)
  [[ $tar_owners == 0/0 ]] || fail "$(basename "$tarball"): files not owned by 0/0: $tar_owners"

  # ---- 2. Control fields and Depends --------------------------------------
  for archive in "$plugin_deb" "$host_deb"; do
    [[ $(field "$archive" Version) == "$version" && $(field "$archive" Architecture) == "$deb_arch" ]] ||
      fail "$(basename "$archive"): Version/Architecture are not $version/$deb_arch"
  done
  plugin_floor=$(field "$plugin_deb" Depends | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
  host_floor=$(field "$host_deb" Depends | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
  [[ $(field "$plugin_deb" Depends) == "libc6 (>= $plugin_floor)" ]] ||
    fail "brevolt depends on more than the C library: $(field "$plugin_deb" Depends)"
  field "$host_deb" Depends | grep -q 'libsndfile1' || fail "brevolt-vsthost does not depend on libsndfile1"
  for library in "$root/plugins/usr/lib/vst/brevolt.so" "$root/plugins/usr/lib/lv2/brevolt.lv2/brevolt.so"; do
    bash tests/check_library_interface.sh --floor "$plugin_floor" "$library" >"$work/interface.log" ||
      { cat "$work/interface.log"; fail "${library#"$root"/plugins/} needs more than libc6 (>= $plugin_floor)"; }
  done
  bash tests/check_library_interface.sh --floor "$host_floor" --allow libsndfile.so.1 --allow libdl.so.2 \
    "$root/host/usr/bin/vsthost" >"$work/interface.log" ||
    { cat "$work/interface.log"; fail "vsthost needs more than its Depends: $(field "$host_deb" Depends)"; }
  ok "the binaries need nothing outside their Depends (plug-ins: glibc $plugin_floor, vsthost: glibc $host_floor)"

  # The one version, as each format's metadata carries it.
  IFS=. read -r major minor patch <<<"$version"
  lv2_minor=$((2 * (100 * major + minor))) lv2_micro=$((2 * patch))
  manifest=$root/plugins/usr/lib/lv2/brevolt.lv2/manifest.ttl
  grep -q "lv2:minorVersion $lv2_minor ;" "$manifest" && grep -q "lv2:microVersion $lv2_micro ;" "$manifest" ||
    fail "manifest.ttl does not carry version $version as LV2 $lv2_minor.$lv2_micro"
  grep -q '^ *doap:license <http://spdx.org/licenses/ISC> ;' "$root/plugins/usr/lib/lv2/brevolt.lv2/brevolt.ttl" ||
    fail "brevolt.ttl does not name the ISC licence"
  zcat "$root/plugins/usr/share/doc/brevolt/NEWS.gz" | grep -q "^Brevolt $version " ||
    fail "NEWS has no entry for $version"
  grep -q "brevolt_${version}_arm64.deb" "$root/plugins/usr/share/doc/brevolt/README.md" ||
    fail "the README's install commands do not name the $version packages"
  zcat "$root/plugins/usr/share/doc/brevolt/changelog.gz" | head -n1 | grep -qx "brevolt ($version) unstable; urgency=medium" ||
    fail "the changelog's first entry is not $version"

  # ---- 3. amd64: installed, and found by the real tools ------------------
  if [[ $deb_arch == amd64 ]]; then
    sys=$work/installed
    mkdir -p "$sys/var/lib/dpkg/info" "$sys/var/lib/dpkg/updates"
    : >"$sys/var/lib/dpkg/status"
    # The throwaway root has no C library package: its dependencies are this
    # machine's, so they are not checked there.
    if dpkg --root="$sys" --log=/dev/null --force-depends -i "$plugin_deb" "$host_deb" >"$work/dpkg.log" 2>&1; then
      ok "dpkg --root installs both amd64 packages"
    else
      cat "$work/dpkg.log"; fail "dpkg --root cannot install the amd64 packages"
    fi
    uri=$(LV2_PATH=$sys/usr/lib/lv2 lv2ls | tr '\n' ' ')
    [[ $uri == "urn:brevolt:tape-echo urn:brevolt:tape-echo-mono-in " ]] ||
      fail "lv2ls on the installed lib/lv2 lists '$uri', not urn:brevolt:tape-echo and urn:brevolt:tape-echo-mono-in"
    LV2_PATH=$sys/usr/lib/lv2:/usr/lib/lv2 lv2info urn:brevolt:tape-echo >"$work/lv2info.txt" 2>&1
    grep -q "Bundle: *file://$sys/usr/lib/lv2/brevolt.lv2/" "$work/lv2info.txt" &&
      grep -q "Binary: *file://$sys/usr/lib/lv2/brevolt.lv2/brevolt.so" "$work/lv2info.txt" &&
      [[ $(grep -c 'Symbol:' "$work/lv2info.txt") -eq 14 ]] ||
      { cat "$work/lv2info.txt"; fail "lv2info does not describe the installed bundle's 14 ports"; }
    ok "lv2ls and lv2info find the plug-in in the installed lib/lv2"
    vst_number=$((major * 1000 + minor * 100 + patch))
    "$sys/usr/bin/vsthost" info "$sys/usr/lib/vst/brevolt.so" >"$work/info.txt" 2>&1
    grep -Eq "^name: +Brevolt$" "$work/info.txt" && grep -Eq "^version: +$vst_number " "$work/info.txt" &&
      grep -Eq "^programs: +7" "$work/info.txt" ||
      { cat "$work/info.txt"; fail "the installed vsthost does not see Brevolt $vst_number with 7 programs"; }
    "$sys/usr/bin/vsthost" --version | grep -qx "vsthost $version (VST 2.4 host)" ||
      fail "the installed vsthost's --version is not $version"
    ok "the installed vsthost loads the installed VST library (version $vst_number, 7 programs)"
  fi
done

# ---- 4. lintian --------------------------------------------------------------
echo "== lintian $(lintian --version | awk '{ print $2 }') on $(ls "$work/packages"/*.deb | wc -l) packages"
if lintian --fail-on error,warning --no-tag-display-limit "$work/packages"/*.deb >"$work/lintian.log" 2>&1 &&
   ! grep -qE '^[EW]: ' "$work/lintian.log"; then
  ok "lintian: no error and no warning"
  grep -E '^[IPX]: ' "$work/lintian.log" | sed 's/^/  note: /'
else
  cat "$work/lintian.log"
  fail "lintian reports errors or warnings"
fi

if ((failures)); then
  echo "check-packages: $failures FAILED"
  exit 1
fi
echo "check-packages: all packages as expected"
