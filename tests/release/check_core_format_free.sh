#!/usr/bin/env bash
# Checks that the framework's core names no plug-in format: no file in the
# core's folder includes a format's header or names a format's namespace,
# and no symbol its objects define or reference (demangled) belongs to a
# format (vorn::vst, vorn::vst3, LV2's lv2_ and LV2_ names, the Lv2 types).
#
#   check_core_format_free.sh CORE_SOURCE_DIR OBJECT...
set -euo pipefail

dir=${1:?usage: check_core_format_free.sh CORE_SOURCE_DIR OBJECT...}
shift
(($#)) || { echo "check_core_format_free: no objects" >&2; exit 2; }

status=0
sources=$(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[[ -n $sources ]] || { echo "FAIL: no sources in $dir"; exit 1; }
# shellcheck disable=SC2086
named=$(grep -nE '#include *[<"](framework/(vst2|vst3|lv2)/|lv2/)|\bvst3?::|\bLV2_|\blv2_|\bLv2[A-Z]' $sources || true)
if [[ -n $named ]]; then
  echo "FAIL: the core's sources name a plug-in format:"
  sed 's/^/  /' <<<"$named" | head -20
  status=1
fi

symbols=$(readelf -sW "$@" | awk 'NF >= 8 && $8 != "" && $1 ~ /^[0-9]+:$/ { print $8 }' | sort -u | c++filt)
[[ -n $symbols ]] || { echo "FAIL: the objects hold no symbols (is this the right build?)"; exit 1; }
formats=$(grep -E '\bvorn::vst3?::|\bLV2_|\blv2_|\bvorn::Lv2' <<<"$symbols" || true)
if [[ -n $formats ]]; then
  echo "FAIL: the core's objects define or reference $(wc -l <<<"$formats") symbols of a plug-in format:"
  sed 's/^/  /' <<<"$formats" | head -20
  status=1
fi

if ((status == 0)); then
  echo "ok: $(wc -w <<<"$sources") core sources and the $(wc -l <<<"$symbols") symbols of $# objects name no plug-in format"
fi
exit $status
