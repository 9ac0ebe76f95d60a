#!/usr/bin/env bash
# Instructions per frame of the audio path on every target, and of the delays
# a Linux user would pick instead, counted the same way on each: brevolt_count,
# built for the target, runs under qemu-user with the insn_count plug-in
# (bench/insn_count/), which adds up the guest instructions of the whole
# process. Each figure takes four runs: rendering N1 = 98304 and N2 = 196608
# frames at 48 kHz in blocks of B frames, and the same two runs doing
# everything but the plug-in's render calls. Per frame:
#   ((render N2 - render N1) - (skip N2 - skip N1)) / (N2 - N1)
# so start-up, set-up, the first two seconds (first echoes, glides) and the
# host's input copies drop out. The counts repeat exactly from run to run.
#
# Rows: x86-64 (qemu-x86_64 -cpu qemu64: SSE2, what the x86-64 build targets,
# and what glibc then picks for itself), AArch64 (qemu-aarch64 -cpu
# cortex-a72), armhf twice: with NEON (-cpu cortex-a15) and without (-cpu
# cortex-r5f, VFPv3-D16 only), which is what getauxval(AT_HWCAP) tells the
# plug-in and the C library. Each target counts its own build of Brevolt
# (the preset's build) and Debian 12's builds of the peers for that
# architecture (scripts/fetch-peers.sh fetches them once into build/peers/),
# each through its own format: VST 2.4 through processReplacing, LV2 through
# run() with its default port values (the peers' settings are below).
#
# Brevolt's settings: the default program with the host at 120 BPM (the
# benchmark host's tempo), at 90 and at 140 BPM, and after a change of Time
# (all four: the steady state a session settles in, which should cost the
# same); two heavier settings; and two where glides never rest: Mix written
# at every block (a control under automation) and Time, Feedback, Mix and
# Volume written at every block (every glide moving at once, the heaviest
# block). bench/bench_cases.h says what each does.
#
#   scripts/count.sh            # both tables
#   scripts/count.sh brevolt    # Brevolt at 32, 64, 128 and 1024 frames per block
#   scripts/count.sh peers      # Brevolt beside the peers at 32, 128 and 1024
#   scripts/count.sh check      # the goals test.sh holds each row to (below); non-zero if one is missed
#   COUNT_ROWS="aarch64 armhf-neon" scripts/count.sh   # some of the rows only
#
# `check` counts the default program at 32 and 1024 frames per block with
# the host at 120 and at 90 BPM, and fails unless, on every row, the 90 BPM
# figures are within 1 % of the 120 BPM ones: a session at any tempo costs
# what the 120 BPM figures say. It shows 32 / 1024 at both tempos beside
# them; that goal (at most 1.15) is docs/performance.md's, not this check's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/targets.sh
root=$PWD
what=${1:-all}
case $what in all | brevolt | peers | check) ;; *) echo "usage: scripts/count.sh [all|brevolt|peers|check]" >&2; exit 2 ;; esac
read -ra rows <<<"${COUNT_ROWS:-x86_64 aarch64 armhf-neon armhf-vfp}"
for row in "${rows[@]}"; do
  case $row in x86_64 | aarch64 | armhf-neon | armhf-vfp) ;; *) echo "count: unknown row $row" >&2; exit 2 ;; esac
done

scripts/install-deps.sh
presets=(x86_64)  # its build holds the counting plug-in
[[ " ${rows[*]} " == *" aarch64 "* ]] && presets+=(aarch64)
[[ " ${rows[*]} " == *" armhf"* ]] && presets+=(armhf)
for preset in "${presets[@]}"; do
  if [[ ! -f build/$preset/CMakeCache.txt ]]; then
    cmake --preset "$preset" >/dev/null
  fi
  if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "build/$preset/CMakeCache.txt"; then
    echo "count: build/$preset is not a Release build; its figures would mean nothing" >&2
    exit 1
  fi
  build_targets=(brevolt_count)
  [[ $preset == x86_64 ]] && build_targets+=(insn_count)
  if ! log=$(cmake --build --preset "$preset" -j 2 --target "${build_targets[@]}" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
done
[[ $what == brevolt || $what == check ]] || scripts/fetch-peers.sh >&2

counter=$root/build/x86_64/bench/libinsn_count.so
n1=098304  # same number of digits, so that both command lines are alike
n2=196608

# The peers: case name, shown name, format, channels, plug-in file under the
# unpacked root, LV2 URI, ports set away from their defaults (by symbol).
# LSP's Slapback Delay has every tap off by default: one tap (500 ms) is
# switched on with its low-cut and high-cut filters (its equaliser stays off).
peers=(
  "calf|Calf Vintage Delay|LV2|stereo|usr/lib/lv2/calf.lv2/calf.so|http://calf.sourceforge.net/plugins/VintageDelay|"
  "lsp|LSP Slapback Delay Stereo, one tap with its filters|LV2|stereo|usr/lib/lv2/lsp-plugins.lv2/lsp-plugins-lv2-1.2.5.so|http://lsp-plug.in/plugins/lv2/slap_delay_stereo|dm0=1 dt0=500 lfc0=1 hfc0=1"
  "zamdelay|ZamDelay|VST 2.4|mono|usr/lib/vst/ZamDelay-vst.so||"
  "ace|ACE Delay (Ardour)|LV2|mono|usr/lib/lv2/a-delay.lv2/a-delay.so|urn:ardour:a-delay|"
)

# A row is a target (armhf twice: armhf-neon, armhf-vfp) on the processor its
# counts model (scripts/targets.sh).
arch_of() { echo "${deb_arch[${1%%-*}]}"; }
row_label() {
  case $1 in
    armhf-neon) echo "${label[armhf]} (NEON)" ;;
    armhf-vfp) echo "${label[armhf]} (VFP only)" ;;
    *) echo "${label[$1]}" ;;
  esac
}

# The qemu command line that runs brevolt_count for a row, with nothing from
# this shell's environment but what -E gives the guest (the peers' stand-ins
# first on its library path).
guest() {
  local target=${1%%-*} cpu run
  cpu=${count_cpu[$target]}
  [[ $1 == armhf-vfp ]] && cpu=${vfp_only_cpu[$target]}
  read -ra run <<<"$(emulator "$target" "$cpu")"
  local peers=$root/build/peers/$(arch_of "$1")
  local env="-E LD_LIBRARY_PATH=$peers/stubs -E ZAMDELAY_PLUGIN=$peers/root/usr/lib/vst/ZamDelay-vst.so"
  echo "$(command -v "${run[0]}") ${run[*]:1} $env $root/build/$target/bench/brevolt_count"
}

# An LV2 plug-in's ports as brevolt_count takes them (bench/lv2_loader.h),
# from lv2info on the x86-64 bundle (the same data files on every
# architecture), with OVERRIDES (symbol=value ...) in place of defaults.
lv2_ports() {  # lv2_ports URI OVERRIDES
  LV2_PATH=$root/build/peers/amd64/root/usr/lib/lv2 lv2info "$1" | awk -v overrides="$2" '
    BEGIN { n = split(overrides, o, " "); for (i = 1; i <= n; ++i) { split(o[i], kv, "="); set[kv[1]] = kv[2] } }
    function flush() {
      if (index_ == "") return
      if (symbol in set) value = set[symbol]
      printf "%s:%s%s%s ", index_, kind, direction, (kind == "c" && direction == "i") ? "=" value : ""
    }
    /^\tPort [0-9]+:/ { flush(); index_ = $2; sub(":", "", index_); kind = "?"; direction = "?"; value = 0; symbol = "" }
    /#AudioPort/ { kind = "a" } /#ControlPort/ { kind = "c" } /#AtomPort/ { kind = "t" } /#CVPort/ { kind = "v" }
    /#InputPort/ { direction = "i" } /#OutputPort/ { direction = "o" }
    /^\t\tSymbol:/ { symbol = $2 } /^\t\tDefault:/ { value = $2 }
    END { flush() }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Instructions of one whole run: count ROW CASE FRAMES BLOCK MODE [ENV...]
count() {
  local run row=$1 case_=$2 frames=$3 block=$4 mode=$5
  shift 5
  read -ra run <<<"$(guest "$row")"
  local extra=()
  for e in "$@"; do extra+=(-E "$e"); done
  if ! env -i "${run[0]}" -d plugin -D "$work/log" -plugin "$counter" "${extra[@]}" "${run[@]:1}" \
      "$case_" "$frames" "$block" "$mode" >"$work/out" 2>&1; then
    echo "count: $(row_label "$row") $case_ $frames $block $mode failed:" >&2
    cat "$work/out" >&2
    return 1
  fi
  sed -n 's/^insns: \([0-9]*\)$/\1/p' "$work/log"
}
# Instructions per frame: per ROW CASE BLOCK [ENV...]; empty when a run fails.
# Three decimals, so that ratios and block costs come from the figure itself;
# the tables show one (oneDecimal).
per() {
  local row=$1 case_=$2 block=$3 p1 p2 s1 s2
  shift 3
  p1=$(count "$row" "$case_" $n1 "$block" process "$@") && p2=$(count "$row" "$case_" $n2 "$block" process "$@") &&
    s1=$(count "$row" "$case_" $n1 "$block" skip "$@") && s2=$(count "$row" "$case_" $n2 "$block" skip "$@") || return 0
  awk -v p1="$p1" -v p2="$p2" -v s1="$s1" -v s2="$s2" -v n1=$((10#$n1)) -v n2=$n2 \
    'BEGIN { printf "%.3f", ((p2 - p1) - (s2 - s1)) / (n2 - n1) }'
}
oneDecimal() { [[ -n $1 ]] && awk -v a="$1" 'BEGIN { printf "%.1f", a }' || echo "-"; }
ratio() { [[ -n $1 && -n $2 ]] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }' || echo "-"; }
twice() { [[ -n $1 ]] && awk -v a="$1" 'BEGIN { printf "%.1f", 2 * a }' || echo "-"; }
# The largest |a / b - 1| of pairs "a b ...", in per cent; "-" if one is missing.
farthest() {
  local pair out=0
  for pair in "$@"; do
    read -r a b <<<"$pair"
    [[ -n $a && -n $b ]] || { echo "-"; return; }
    out=$(awk -v a="$a" -v b="$b" -v m="$out" 'BEGIN { d = a / b - 1; if (d < 0) d = -d; d *= 100; printf "%.2f", (d > m ? d : m) }')
  done
  echo "$out"
}

# Brevolt's settings: shown name, case, the guest's environment.
settings=(
  "default|default|"
  "90 BPM|default|HOST_TEMPO=90"
  "140 BPM|default|HOST_TEMPO=140"
  "changed|changed|"
  "heavy|heavy|"
  "dusty|dusty|"
  "automated|automated|"
  "moving|moving|"
)

if [[ $what == check ]]; then
  echo "== Brevolt's default program at 120 and at 90 BPM: instructions per frame at 32 and 1024 frames"
  printf '%-17s %7s %7s %7s %7s %13s %11s %10s\n' target "120: 32" 1024 "90: 32" 1024 "90 vs 120 %" "32 / 1024" verdict
  failed=0
  for row in "${rows[@]}"; do
    a32=$(per "$row" default 32) a1024=$(per "$row" default 1024)
    b32=$(per "$row" default 32 HOST_TEMPO=90) b1024=$(per "$row" default 1024 HOST_TEMPO=90)
    apart=$(farthest "$b32 $a32" "$b1024 $a1024")
    verdict=$(awk -v apart="$apart" 'BEGIN { print apart != "-" && apart + 0 <= 1 ? "ok" : "MISSED" }')
    [[ $verdict == ok ]] || failed=1
    printf '%-17s %7s %7s %7s %7s %13s %11s %10s\n' "$(row_label "$row")" "$(oneDecimal "$a32")" "$(oneDecimal "$a1024")" \
      "$(oneDecimal "$b32")" "$(oneDecimal "$b1024")" "$apart" \
      "$(ratio "$a32" "$a1024")/$(ratio "$b32" "$b1024")" "$verdict"
  done
  echo "verdict: the 90 BPM figures within 1 % of the 120 BPM ones (32 / 1024 at 120 and 90 BPM shown, not checked)"
  exit $failed
fi

if [[ $what != peers ]]; then
  echo "== Brevolt: instructions per stereo frame by block size, 48 kHz (qemu-user with bench/insn_count)"
  printf '%-17s %-10s %7s %7s %7s %7s %10s %11s %12s %13s\n' target setting 32 64 128 1024 "32 / 1024" "block cost" \
    "vs default" "128 / default"
  for row in "${rows[@]}"; do
    declare -A base=()
    for entry in "${settings[@]}"; do
      IFS='|' read -r shown c env <<<"$entry"
      declare -A f=()
      for b in 32 64 128 1024; do f[$b]=$(per "$row" "$c" $b ${env:+"$env"}); done
      [[ $shown == default ]] && for b in 32 64 128 1024; do base[$b]=${f[$b]}; done
      cost=-
      [[ -n ${f[32]} && -n ${f[1024]} ]] && cost=$(awk -v a="${f[32]}" -v b="${f[1024]}" 'BEGIN { printf "%.0f", (a - b) * 32 }')
      apart=- against=-
      if [[ $shown != default ]]; then
        apart=$(farthest "${f[32]} ${base[32]}" "${f[64]} ${base[64]}" "${f[128]} ${base[128]}" "${f[1024]} ${base[1024]}")
        against=$(ratio "${f[128]}" "${base[128]}")
      fi
      printf '%-17s %-10s %7s %7s %7s %7s %10s %11s %12s %13s\n' "$(row_label "$row")" "$shown" "$(oneDecimal "${f[32]}")" \
        "$(oneDecimal "${f[64]}")" "$(oneDecimal "${f[128]}")" "$(oneDecimal "${f[1024]}")" \
        "$(ratio "${f[32]}" "${f[1024]}")" "$cost" "$apart" "$against"
      unset f
    done
    unset base
  done
  declare -A frame=()
  for row in "${rows[@]}"; do frame[$row]=$(per "$row" frame 32); done
  echo "default: the default program at 120 BPM; 90 BPM, 140 BPM: the same with the host at that tempo;"
  echo "changed: Time 1/4 -> 1/8 once after the switch-on; heavy: Age, Wobble, Duck 100 %, Feedback 110 %;"
  echo "dusty: the program \"Dusty Dub\"; automated: Mix written at every block; moving: Time, Feedback,"
  echo "Mix and Volume written at every block. block cost: (per frame at 32 - per frame at 1024) x 32, what a"
  echo "block costs beyond its frames. vs default: the largest difference from the default row at any block"
  echo "size, in per cent; 128 / default: the figure at 128 frames over the default row's."
  echo "The block frame alone (an empty effect behind the same entry, clearing its outputs) at 32:"
  for row in "${rows[@]}"; do printf '  %s %s' "$(row_label "$row")" "$(oneDecimal "${frame[$row]}")"; done
  echo
fi

if [[ $what != brevolt ]]; then
  [[ $what == all ]] && echo
  declare -A ports=()
  for entry in "${peers[@]}"; do
    IFS='|' read -r name _ format _ _ uri overrides <<<"$entry"
    [[ $format == LV2 ]] && ports[$name]=$(lv2_ports "$uri" "$overrides")
  done
  echo "== Brevolt beside the peers: instructions per frame, 48 kHz, blocks of 32 / 128 / 1024 frames"
  echo "   (a mono plug-in counted once; a stereo user runs two: \"per stereo frame\" is twice its figure)"
  for row in "${rows[@]}"; do
    arch=$(arch_of "$row")
    echo "-- $(row_label "$row")"
    printf '  %-52s %-7s %-7s %8s %8s %8s   %-26s\n' plug-in format ch. 32 128 1024 "per stereo frame 32/128/1024"
    lines=("default|Brevolt, default program|VST 2.4|stereo||" "${peers[@]}" "reference|plain reference echo (floor)|-|stereo||")
    for entry in "${lines[@]}"; do
      IFS='|' read -r name shown format channels file uri _ <<<"$entry"
      envs=()
      case_=$name
      if [[ $format == LV2 ]]; then
        case_=lv2
        envs=("LV2_BINARY=$root/build/peers/$arch/root/$file" "LV2_URI=$uri" "LV2_PORTS=${ports[$name]}")
      fi
      declare -A f=()
      for b in 32 128 1024; do f[$b]=$(per "$row" "$case_" $b "${envs[@]}"); done
      stereo=()
      for b in 32 128 1024; do
        if [[ $channels == mono ]]; then stereo+=("$(twice "${f[$b]}")"); else stereo+=("$(oneDecimal "${f[$b]}")"); fi
      done
      printf '  %-52s %-7s %-7s %8s %8s %8s   %s\n' "$shown" "$format" "$channels" "$(oneDecimal "${f[32]}")" \
        "$(oneDecimal "${f[128]}")" "$(oneDecimal "${f[1024]}")" "$(IFS=/; echo "${stereo[*]}")"
      unset f
    done
  done
  echo "Peers: Debian 12's zam-plugins, calf-plugins, lsp-plugins-lv2 and ardour-lv2-plugins for each"
  echo "architecture, at their default settings but where said; stand-ins replace the libraries their"
  echo "DSP never calls (scripts/fetch-peers.sh)."
fi
