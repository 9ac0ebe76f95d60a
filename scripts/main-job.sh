#!/usr/bin/env bash
# The main job after the three builds, done as a user would with the
# project's own host, dist/<arch>/vsthost:
#  1. every built plug-in is loaded as a host loads it and reports what a host
#     sees (ARM builds under qemu-user): the VST 2.4 library (vsthost info),
#     the VST3 bundle (the VST3 test host's vst3_probe info) and, beside the
#     x86-64 ones, what lilv's lv2info reports of the x86-64 LV2 bundle;
#  2. a generated test phrase goes through each factory program, natively and
#     under qemu for both ARM builds; the renders land in dist/demo/, with one
#     line per program (peak, RMS, echo tail) and whether the ARM renders equal
#     the x86-64 ones bit for bit.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/targets.sh

host() {  # host ARCH ARGS...: runs that build's vsthost
  local arch=$1; shift
  # shellcheck disable=SC2046  # the emulator command splits into words
  $(emulator "$arch") "dist/$arch/vsthost" "$@"
}

for arch in "${targets[@]}"; do
  run=$(emulator "$arch")  # empty for this machine's own
  under=${run:+, under ${run%% *}}
  echo "== dist/$arch/brevolt.so as a host sees it (vsthost info$under)"
  host "$arch" info "dist/$arch/brevolt.so"
  echo "== dist/$arch/brevolt.vst3 as a VST3 host sees it (vst3_probe info$under)"
  # shellcheck disable=SC2086  # the emulator command splits into words
  $run "build/$arch/tests/release/vst3_probe" info "dist/$arch/brevolt.vst3"
  if [[ $arch == x86_64 ]]; then
    # lv2info finds bundles on LV2_PATH: a directory holding just this one,
    # then Debian's LV2 vocabulary (which names the plug-in's class).
    lv2_path=$(mktemp -d)
    ln -s "$PWD/dist/x86_64/brevolt.lv2" "$lv2_path/brevolt.lv2"
    echo "== dist/x86_64/brevolt.lv2 as an LV2 host sees it (lilv's lv2info)"
    # The bundle holds more than one plug-in (the stereo and the mono-input one).
    mapfile -t uris < <(LV2_PATH=$lv2_path lv2ls)
    for uri in "${uris[@]}"; do
      LV2_PATH="$lv2_path:/usr/lib/lv2" lv2info "$uri" | sed "s|file://$lv2_path/|file://$PWD/dist/x86_64/|"
    done
    rm -rf "$lv2_path"
  fi
done

# ---- The demo ---------------------------------------------------------------
demo=dist/demo
rm -rf "$demo"
mkdir -p "$demo"
phrase=$demo/test-phrase.wav
phrase_report=$(host x86_64 generate phrase "$phrase")

# The factory programs, as the plug-in names them ("  4  Slapback").
mapfile -t programs < <(host x86_64 info dist/x86_64/brevolt.so |
  awk '/^programs:/ { listing = 1; next } listing && /^ +[0-9]+  / { sub(/^ +[0-9]+  /, ""); print }')
if ((${#programs[@]} == 0)); then
  echo "main job: vsthost info listed no programs of dist/x86_64/brevolt.so" >&2
  exit 1
fi

slug() { tr 'A-Z' 'a-z' <<<"$1" | tr -cs 'a-z0-9' '-' | sed 's/^-*//; s/-*$//'; }
render_name() { printf '%d-%s.wav' "$1" "$(slug "$2")"; }

# Every echo of the factory programs at 120 BPM is at most a half note (1 s)
# long, so 1.5 s below the threshold means the tail has ended.
render_all() {  # render_all ARCH DIR: every program through that build
  local arch=$1 dir=$2 i
  mkdir -p "$dir"
  for i in "${!programs[@]}"; do
    host "$arch" render "dist/$arch/brevolt.so" "$phrase" "$dir/$(render_name "$i" "${programs[$i]}")" \
      --program "$i" --tail-window 1.5 >"$dir/$i.log"
  done
}

# The ARM renders run under qemu in the background while the native ones run;
# a failure anywhere stops the others.
render_all aarch64 "$demo/aarch64" & aarch64_job=$!
render_all armhf "$demo/armhf" & armhf_job=$!
trap 'kill "$aarch64_job" "$armhf_job" 2>/dev/null || true' EXIT
render_all x86_64 "$demo"
wait "$aarch64_job"
wait "$armhf_job"
trap - EXIT

echo "== demo: a generated test phrase (2 bars of plucked notes at 120 BPM) through each factory program"
echo "input: ${phrase_report#wrote }"
printf '  %-2s %-14s %12s %12s %10s\n' "#" program peak RMS "echo tail"
for i in "${!programs[@]}"; do
  log=$demo/$i.log
  peak=$(awk '/^levels:/ { print $3, $4 }' "$log" | tr -d ,)
  rms=$(awk '/^levels:/ { print $6, $7 }' "$log")
  tail_length=$(awk '/^tail:/ { print $2, $3 }' "$log")
  printf '  %-2s %-14s %12s %12s %10s\n' "$i" "${programs[$i]}" "$peak" "$rms" "$tail_length"
done
echo "renders: $demo/<n>-<program>.wav (x86-64), $demo/aarch64/ and $demo/armhf/ (under qemu)"

for arch in aarch64 armhf; do
  same=0
  for i in "${!programs[@]}"; do
    name=$(render_name "$i" "${programs[$i]}")
    cmp -s "$demo/$name" "$demo/$arch/$name" && same=$((same + 1))
  done
  if ((same == ${#programs[@]})); then
    echo "bit for bit: the $arch renders equal the x86-64 renders (all $same files identical)"
  else
    echo "bit for bit: the $arch renders DIFFER from the x86-64 renders ($same of ${#programs[@]} files identical)"
  fi
done
rm -f "$demo"/*.log "$demo"/aarch64/*.log "$demo"/armhf/*.log
