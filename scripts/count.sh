#!/usr/bin/env bash
# Instructions per stereo frame of the audio path on every target, counted the
# same way on each: brevolt_count, built for the target, runs under qemu-user
# with the insn_count plug-in (bench/insn_count/), which adds up the guest
# instructions of the whole process. Each case runs four times: rendering
# N1 = 96000 and N2 = 192000 frames at 48 kHz in 128-frame blocks through
# processReplacing, and the same two runs doing everything but the
# processReplacing calls. Per frame:
#   ((process N2 - process N1) - (skip N2 - skip N1)) / (N2 - N1)
# so start-up, set-up, the first two seconds (first echoes, glides) and the
# host's input copies drop out. The counts repeat exactly from run to run.
#
# Rows: x86-64 (qemu-x86_64, its default qemu64 core: SSE2), AArch64 (qemu-aarch64
# -cpu cortex-a72), armhf twice: with NEON (-cpu cortex-a15) and without
# (-cpu cortex-r5f, VFPv3-D16 only), which is what getauxval(AT_HWCAP) tells
# the plug-in and the C library. Each target counts its own build of Brevolt
# (dist/<arch>/brevolt.so of the preset's build) and Debian's ZamDelay for
# that architecture (scripts/zamdelay-arm.sh fetches the ARM ones once).
#
#   scripts/count.sh      # configures and builds what it needs (presets x86_64, aarch64, armhf)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
for preset in x86_64 aarch64 armhf; do
  if [[ ! -f build/$preset/CMakeCache.txt ]]; then
    cmake --preset "$preset" >/dev/null
  fi
  if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "build/$preset/CMakeCache.txt"; then
    echo "count: build/$preset is not a Release build; its figures would mean nothing" >&2
    exit 1
  fi
  targets=(brevolt_count)
  [[ $preset == x86_64 ]] && targets+=(insn_count)
  if ! log=$(cmake --build --preset "$preset" -j 2 --target "${targets[@]}" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
done
scripts/zamdelay-arm.sh arm64 armhf >&2

counter=$root/build/x86_64/bench/libinsn_count.so
zam=$root/build/zamdelay
n1=096000  # same number of digits, so that both command lines are alike
n2=192000
block=128
cases=(default heavy dusty zamdelay reference frame)
rows=(x86_64 aarch64 armhf-neon armhf-vfp)

# The qemu command line that runs brevolt_count for a row, with nothing from
# this shell's environment: the guest sees only what -E gives it.
guest() {
  case $1 in
    x86_64) echo "$(command -v qemu-x86_64) -E ZAMDELAY_PLUGIN=/usr/lib/vst/ZamDelay-vst.so $root/build/x86_64/bench/brevolt_count" ;;
    aarch64) echo "$(command -v qemu-aarch64) -cpu cortex-a72 -L /usr/aarch64-linux-gnu" \
      "-E LD_LIBRARY_PATH=$zam/arm64/stubs -E ZAMDELAY_PLUGIN=$zam/arm64/root/usr/lib/vst/ZamDelay-vst.so" \
      "$root/build/aarch64/bench/brevolt_count" ;;
    armhf-neon | armhf-vfp)
      local cpu=cortex-a15
      [[ $1 == armhf-vfp ]] && cpu=cortex-r5f
      echo "$(command -v qemu-arm) -cpu $cpu -L /usr/arm-linux-gnueabihf" \
        "-E LD_LIBRARY_PATH=$zam/armhf/stubs -E ZAMDELAY_PLUGIN=$zam/armhf/root/usr/lib/vst/ZamDelay-vst.so" \
        "$root/build/armhf/bench/brevolt_count" ;;
  esac
}
label() {
  case $1 in
    x86_64) echo "x86-64" ;;
    aarch64) echo "AArch64" ;;
    armhf-neon) echo "armhf (NEON)" ;;
    armhf-vfp) echo "armhf (VFP only)" ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Instructions of one whole run: count ROW CASE FRAMES MODE
count() {
  local run
  read -ra run <<<"$(guest "$1")"
  if ! env -i "${run[0]}" -d plugin -D "$work/log" -plugin "$counter" "${run[@]:1}" "$2" "$3" "$block" "$4" \
      >"$work/out" 2>&1; then
    echo "count: $(label "$1") $2 $3 $4 failed:" >&2
    cat "$work/out" >&2
    return 1
  fi
  sed -n 's/^insns: \([0-9]*\)$/\1/p' "$work/log"
}

declare -A per
for row in "${rows[@]}"; do
  for c in "${cases[@]}"; do
    p1=$(count "$row" "$c" $n1 process) && p2=$(count "$row" "$c" $n2 process) &&
      s1=$(count "$row" "$c" $n1 skip) && s2=$(count "$row" "$c" $n2 skip) || {
      per[$row,$c]=""
      continue
    }
    per[$row,$c]=$(awk -v p1="$p1" -v p2="$p2" -v s1="$s1" -v s2="$s2" -v n1=$((10#$n1)) -v n2=$((10#$n2)) \
      'BEGIN { printf "%.1f", ((p2 - p1) - (s2 - s1)) / (n2 - n1) }')
  done
done

ratio() { [[ -n $1 && -n $2 ]] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo "-"; }
echo "== instructions per stereo frame, 48 kHz, 128-frame blocks (qemu-user with bench/insn_count)"
printf '%-17s %8s %8s %8s %9s %10s %6s   %-17s %-17s\n' "" "Brevolt" "" "" "" "" "block" "Brevolt" "Brevolt"
printf '%-17s %8s %8s %8s %9s %10s %6s   %-17s %-17s\n' "target" "default" "heavy" "Dusty" "ZamDelay" "reference" "frame" \
  "/ ZamDelay" "/ reference"
for row in "${rows[@]}"; do
  zd=${per[$row,zamdelay]} ref=${per[$row,reference]}
  r1="" r2=""
  for c in default heavy dusty; do
    r1+="$(ratio "${per[$row,$c]}" "$zd") "
    r2+="$(ratio "${per[$row,$c]}" "$ref") "
  done
  printf '%-17s %8s %8s %8s %9s %10s %6s   %-17s %-17s\n' "$(label "$row")" "${per[$row,default]:--}" \
    "${per[$row,heavy]:--}" "${per[$row,dusty]:--}" "${zd:--}" "${ref:--}" "${per[$row,frame]:--}" "$r1" "$r2"
done
echo "heavy: Age, Wobble, Duck 100 %, Feedback 110 %; Dusty: the program \"Dusty Dub\"; block frame: an empty"
echo "effect behind the framework's entry; ratios for default, heavy, Dusty. Frames $((10#$n1))..$n2 of each run."
