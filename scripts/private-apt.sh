# Sourced, not run: apt-get through a sources list, package lists, cache and
# status of the caller's own, for the scripts that fetch pinned Debian
# packages (fetch-sysroot.sh, lilv-arm.sh; check-native-build.sh takes its
# debian_mirror). The machine's apt sources and state are left alone.
#
#   private_apt DIR SUITE ARCHES    # ARCHES comma-separated; sets apt_options
#   private_apt_update NAME         # apt-get update; NAME is who says why it failed
#   apt-get -qq "${apt_options[@]}" download PACKAGE:ARCH=VERSION ...

# The first Debian archive among the machine's sources (deb822 or one-line);
# BREVOLT_DEBIAN_MIRROR overrides it.
debian_mirror() {
  if [[ -n ${BREVOLT_DEBIAN_MIRROR:-} ]]; then
    echo "$BREVOLT_DEBIAN_MIRROR"
    return
  fi
  local uri
  uri=$(grep -hsE '^\s*URIs:' /etc/apt/sources.list.d/*.sources |
    awk '{ for (i = 2; i <= NF; i++) print $i }' | grep -E '/debian/?$' | head -n1 || true)
  if [[ -z $uri ]]; then
    uri=$(grep -hsE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      sed -E 's/\[[^]]*\]//' | awk '{ print $2 }' | grep -E '/debian/?$' | head -n1 || true)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

private_apt() {
  local dir=$1 suite=$2 arches=$3
  private_apt_suite=$suite
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "deb [arch=$arches signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) $suite main" \
    >"$dir/sources.list"
  # An empty package status: dependencies resolve as on a bare system, not
  # against what this machine has installed.
  : >"$dir/status"
  apt_options=(
    -o "Dir::Etc::sourcelist=$dir/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Dir::State::status=$dir/status"
    -o APT::Get::List-Cleanup=0 -o "APT::Architectures=$arches" -o APT::Sandbox::User=root
  )
}

private_apt_update() {
  apt-get -qq --error-on=any "${apt_options[@]}" update && return 0
  echo "$1: the $private_apt_suite suite could not be reached through $(debian_mirror)" >&2
  return 1
}
