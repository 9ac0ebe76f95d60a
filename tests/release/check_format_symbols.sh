#!/usr/bin/env bash
# Checks that a plug-in library holds the code of its own plug-in format and
# none of another's, by the symbol tables: every function and variable the
# objects after --own define (the core's and the library's format's) is in
# the library's symbol table, and none that the objects after --foreign define
# (the other formats') is. Weak definitions (inline functions, templates) are
# left out: any object may carry them.
#
#   check_format_symbols.sh LIBRARY --own OBJECT... [--foreign OBJECT...]
set -euo pipefail

library=${1:?usage: check_format_symbols.sh LIBRARY --own OBJECT... [--foreign OBJECT...]}
shift
own=()
foreign=()
list=""
for argument in "$@"; do
  case $argument in
    --own | --foreign) list=${argument#--} ;;
    *)
      case $list in
        own) own+=("$argument") ;;
        foreign) foreign+=("$argument") ;;
        *) echo "check_format_symbols: $argument before --own" >&2; exit 2 ;;
      esac
      ;;
  esac
done
((${#own[@]})) || { echo "check_format_symbols: no --own objects" >&2; exit 2; }

# defined_symbols OBJECT...: the strong global definitions, by name.
defined_symbols() {
  readelf -sW "$@" | awk '$5 == "GLOBAL" && ($4 == "FUNC" || $4 == "OBJECT") && $7 != "UND" { print $8 }' | sort -u
}

in_library=$(readelf -sW "$library" | awk 'NF >= 8 && $7 != "UND" { print $8 }' | sed 's/@.*//' | sort -u)
own_symbols=$(defined_symbols "${own[@]}")
foreign_symbols=""
if ((${#foreign[@]})); then foreign_symbols=$(defined_symbols "${foreign[@]}"); fi

status=0
if [[ -z $own_symbols ]]; then
  echo "FAIL: the --own objects define no symbols (is this the right build?)"
  status=1
fi
missing=$(comm -23 <(echo "$own_symbols") <(echo "$in_library") | sed '/^$/d')
if [[ -n $missing ]]; then
  echo "FAIL: $library lacks $(wc -l <<<"$missing") symbols of its own format and the core:"
  c++filt <<<"$missing" | sed 's/^/  /' | head -20
  status=1
fi
stray=$(comm -12 <(echo "$foreign_symbols") <(echo "$in_library") | sed '/^$/d')
if [[ -n $stray ]]; then
  echo "FAIL: $library holds $(wc -l <<<"$stray") symbols of another plug-in format:"
  c++filt <<<"$stray" | sed 's/^/  /' | head -20
  status=1
fi
if ((status == 0)); then
  echo "ok: $library holds all $(wc -l <<<"$own_symbols") symbols of the core and its format," \
    "none of the $(sed '/^$/d' <<<"$foreign_symbols" | wc -l) of the other formats"
fi
exit $status
