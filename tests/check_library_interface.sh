#!/usr/bin/env bash
# Checks what a host's loader sees of the plug-in: the only defined dynamic
# symbol is VSTPluginMain, and the only libraries it needs are the C library,
# the maths library and the dynamic loader (the C++ runtime is linked in).
set -euo pipefail
library=$1
status=0

exports=$(readelf --dyn-syms -W "$library" | awk 'NR > 3 && $7 != "UND" && $5 != "LOCAL" && $8 != "" { print $8 }' | sed 's/@.*//' | sort -u)
if [[ "$exports" != "VSTPluginMain" ]]; then
  echo "FAIL: exported symbols of $library are not exactly VSTPluginMain:"
  echo "$exports"
  status=1
fi

needed=$(readelf -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.6 | libm.so.6 | ld-linux-*.so.* | ld-linux.so.*) ;;
    *) echo "FAIL: $library needs $lib"; status=1 ;;
  esac
done
if ! grep -qx 'libc.so.6' <<<"$needed"; then
  echo "FAIL: $library does not list libc.so.6 (is it a shared library?)"
  status=1
fi

if ((status == 0)); then
  echo "ok: $library exports VSTPluginMain only and needs: $(echo $needed)"
fi
exit $status
