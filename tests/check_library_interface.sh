#!/usr/bin/env bash
# Checks what a system's loader sees of a shipped binary:
#   - its defined dynamic symbols are exactly the given exports (a library);
#   - it needs no library but the C library, the maths library, the loader
#     and any named with --allow (the C++ runtime is linked in);
#   - no symbol it takes from them has a GLIBC version newer than the floor,
#     and none needs a GLIBCXX or CXXABI version. Each such symbol is named
#     with the objects of the link that reference it, read from the linker's
#     cross-reference table when --map names the link map.
#
#   check_library_interface.sh [--exports SYMBOL[,SYMBOL...]] [--floor 2.27]
#                              [--allow SONAME]... [--map LINK.map] BINARY
set -euo pipefail

exports_wanted=""
floor=""
map=""
allowed=()
while (($# > 1)); do
  case $1 in
    --exports) exports_wanted=$2; shift 2 ;;
    --floor) floor=$2; shift 2 ;;
    --map) map=$2; shift 2 ;;
    --allow) allowed+=("$2"); shift 2 ;;
    *) echo "check_library_interface: unknown option $1" >&2; exit 2 ;;
  esac
done
binary=${1:?usage: check_library_interface.sh [options] BINARY}
status=0

if [[ -n $exports_wanted ]]; then
  exports=$(readelf --dyn-syms -W "$binary" | awk 'NR > 3 && $7 != "UND" && $5 != "LOCAL" && $8 != "" { print $8 }' | sed 's/@.*//' | sort -u)
  wanted=$(tr ',' '\n' <<<"$exports_wanted" | sort -u)
  if [[ "$exports" != "$wanted" ]]; then
    echo "FAIL: exported symbols of $binary are not exactly $(echo $wanted):"
    echo "$exports"
    status=1
  fi
fi

needed=$(readelf -d -W "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.6 | libm.so.6 | ld-linux-*.so.* | ld-linux.so.*) ;;
    *)
      if [[ " ${allowed[*]} " != *" $lib "* ]]; then
        echo "FAIL: $binary needs $lib"
        status=1
      fi
      ;;
  esac
done
if ! grep -qx 'libc.so.6' <<<"$needed"; then
  echo "FAIL: $binary does not list libc.so.6 (is it a dynamically linked binary?)"
  status=1
fi

# referenced_by SYMBOL: the objects of the link that reference SYMBOL: the
# object files and the archive members the link map says were loaded (paths
# relative to the folder the link ran in, the current one), searched with
# readelf, which reads every target's ELF.
referenced_by() {
  [[ -n $map && -f $map ]] || { echo "  (no link map to say which object)"; return; }
  local path found=0
  local members
  members=$(sed -n 's/^\([^ ]*\.a([^)]*)\).*/\1/p' "$map" | sort -u)
  while read -r path; do
    [[ -f $path ]] || continue
    readelf -sW "$path" 2>/dev/null | awk -v sym="$1" -v path="$path" '
      /^File: / { file = $2; next }
      $7 == "UND" { name = $8; sub(/@.*$/, "", name); if (name == sym) print (file != "" ? file : path) }
    ' | sort -u | while read -r object; do
      if [[ $object != *"("* ]] || grep -qxF "$object" <<<"$members"; then
        echo "  referenced by $object"
      fi
    done
  done < <(sed -n 's/^LOAD \(.*\.[oa]\)$/\1/p' "$map" | sort -u)
}

newest=""
if [[ -n $floor ]]; then
  # Undefined dynamic symbols with their version, e.g. "expf@GLIBC_2.27 (2)".
  while read -r symbol version; do
    case $version in
      GLIBC_[0-9]*)
        number=${version#GLIBC_}
        if [[ $(printf '%s\n%s\n' "$number" "$floor" | sort -V | tail -n1) != "$floor" ]]; then
          echo "FAIL: $binary needs $symbol from $version, newer than the floor GLIBC_$floor"
          referenced_by "$symbol"
          status=1
        fi
        newest=$(printf '%s\n%s\n' "$number" "${newest:-0}" | sort -V | tail -n1)
        ;;
      GLIBCXX_* | CXXABI_*)
        echo "FAIL: $binary needs $symbol from $version (the C++ runtime must be linked in)"
        referenced_by "$symbol"
        status=1
        ;;
    esac
  done < <(readelf --dyn-syms -W "$binary" | awk 'NR > 3 && $7 == "UND" && $8 ~ /@/ { print $8 }' |
    sed -E 's/ \([0-9]+\)$//; s/@+/ /' | sort -u)
fi

if ((status == 0)); then
  echo "ok: $binary${exports_wanted:+ exports $exports_wanted only and} needs: $(echo $needed)${floor:+; newest C library version GLIBC_${newest:-none} (floor GLIBC_$floor)}"
fi
exit $status
