#!/usr/bin/env bash
# Ardour 7 headless (ardour7-lua, Dummy backend: no display, no sound card) on
# one plug-in, as a user works with it:
#   1. a new session with one stereo track: the harness's signal, then the
#      plug-in; a preset and/or values applied; exported to a float WAV first
#      when --first names a file; saved; Ardour quits;
#   2. Ardour loads the saved session and exports the master bus to a float WAV.
# Each step prints the plug-in's values as Ardour holds them ("value I V").
#
#   ardour-session.sh WORKDIR FORMAT PLUGIN OUT.wav [options]
#     FORMAT   lv2 (PLUGIN is the URI), vst2 (PLUGIN is the library's path)
#              or vst3 (PLUGIN is the bundle's path); for vst2 and vst3 the
#              plug-in is then found by --name
#     --path DIR       a folder of LV2 bundles searched before /usr/lib/lv2
#     --name NAME      the plug-in's name as Ardour's scanner reports it
#     --preset LABEL   a preset (LV2 preset label / VST program name)
#     --values SPEC    "INDEX=VALUE;..." control inputs in the plug-in's own
#                      values (LV2 port values, VST 2.4 normalised, VST3
#                      plain values), after the preset
#     --first OUT.wav  also export in step 1, before the session is saved
#     --seconds N      export length from the session start (default 6)
#     --rate HZ        session and engine rate (default 48000)
#     --block N        the Dummy backend's period (default 512)
#
# Everything Ardour writes (its configuration, caches, the session) stays in
# WORKDIR; each Ardour run is bounded by a timeout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

(($# >= 4)) || { sed -n '2,25p' "$0" >&2; exit 2; }
work=$1 format=$2 plugin=$3 out=$4
shift 4
lv2_dir="" name="" preset="-" values="" first="" seconds=6 rate=48000 block=512
while (($#)); do
  case $1 in
    --path) lv2_dir=$2 ;;
    --name) name=$2 ;;
    --preset) preset=$2 ;;
    --values) values=$2 ;;
    --first) first=$2 ;;
    --seconds) seconds=$2 ;;
    --rate) rate=$2 ;;
    --block) block=$2 ;;
    *) echo "ardour-session: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
command -v ardour7-lua >/dev/null || { echo "ardour-session: ardour7-lua is missing (Debian package ardour)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/config/ardour7/export" "$work/config/ardour7/scripts" "$work/cache" "$work/export"
cp "$here/float-wav.format" "$here/float-wav.preset" "$work/config/ardour7/export/"
cp "$here/signal.lua" "$work/config/ardour7/scripts/harness_signal.lua"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export HARNESS_SESSION_DIR=$work/session HARNESS_SESSION_NAME=harness HARNESS_RATE=$rate HARNESS_BLOCK=$block
export HARNESS_PRESET=$preset HARNESS_VALUES=$values
export HARNESS_EXPORT_DIR=$work/export HARNESS_EXPORT_NAME=export HARNESS_EXPORT_SECONDS=$seconds
export HARNESS_EXPORT_FIRST=${first:+1}
export HARNESS_EXPORT_PRESET=4ae4f3aa-2f24-494a-999f-c3e21d5f2cee
export HARNESS_FORMAT=$format

case $format in
  lv2)
    export HARNESS_PLUGIN=$plugin
    export LV2_PATH=${lv2_dir:+$lv2_dir:}/usr/lib/lv2 ;;
  vst2)
    [[ -n $name ]] || { echo "ardour-session: vst2 needs --name" >&2; exit 2; }
    export HARNESS_PLUGIN=$name
    # Ardour finds VST 2.4 plug-ins only through its scanner's cache.
    mkdir -p "$work/vst"
    cp -p "$plugin" "$work/vst/"  # older than the scanner's cache, which Ardour then trusts
    export LXVST_PATH=$work/vst
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 /usr/lib/ardour7/ardour-vst-scanner -q -f \
      "$work/vst/$(basename "$plugin")" ;;
  vst3)
    [[ -n $name ]] || { echo "ardour-session: vst3 needs --name" >&2; exit 2; }
    export HARNESS_PLUGIN=$name
    mkdir -p "$work/vst3"
    cp -rp "$plugin" "$work/vst3/"
    export VST3_PATH=$work/vst3
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
      "$work/vst3/$(basename "$plugin")" ;;
  *) echo "ardour-session: unknown format $format" >&2; exit 2 ;;
esac

# Each step ends by killing itself once its results are on disk (session.lua
# says why): it passes only with its marker printed and that kill as its end.
# glibc's checking allocator runs under Ardour, so that a write past a block
# of the plug-in's aborts when the instance is freed, on every run
# (glibc 2.34 and newer keep it in a library of its own).
#
# Ardour 7.3's export damages its own heap at random, with no plug-in at all,
# and now and then hangs as it ends (docs/testing.md): a step that aborts,
# crashes or runs out of time after it printed "harness: exporting" runs
# again, from the start, up to $attempts times in all, and says so. A fault of
# the plug-in's fails every attempt; any other failure (a wrong value, a
# missing marker, an abort before the export) is not retried.
malloc_debug=
ldconfig -p | grep -q 'libc_malloc_debug\.so\.0 ' && malloc_debug=libc_malloc_debug.so.0
attempts=5
run_step() {  # run_step STEP: one attempt; its output in $work/STEP.log, its exit status in $status
  status=0
  HARNESS_MODE=$1 LD_PRELOAD=$malloc_debug GLIBC_TUNABLES=glibc.malloc.check=3 \
    timeout -k 10 90 ardour7-lua "$here/session.lua" </dev/null >"$work/$1.log" 2>&1 || status=$?
  grep -v -e '^\[WARNING\]: Falling back' "$work/$1.log" || true
}
# The saved session, kept for a fresh copy at each attempt of the export step.
pristine=$work/session.saved
for step in create export; do
  echo "== ardour: $step"
  for ((attempt = 1; ; attempt++)); do
    rm -rf "$work/session" "$work/export"/*
    [[ $step == create ]] || cp -a "$pristine" "$work/session"
    run_step "$step"
    grep -qx "harness: $step done" "$work/$step.log" && ((status == 128 + 9)) && break
    # timeout's status when the time ran out; a process's abort; a crash
    if ((attempt < attempts && (status == 124 || status == 128 + 6 || status == 128 + 11))) &&
       grep -qx "harness: exporting" "$work/$step.log"; then
      echo "ardour-session: Ardour's own export fault ended the $step step (exit status $status);" \
        "attempt $((attempt + 1)) of $attempts"
      continue
    fi
    echo "ardour-session: the $step step failed (exit status $status)" >&2
    exit 1
  done
  if [[ $step == create ]]; then cp -a "$work/session" "$pristine"; fi
  if [[ $step == create && -n $first ]]; then
    created=$(find "$work/export" -name '*.wav' | head -n1)
    [[ -n $created ]] || { echo "ardour-session: Ardour exported nothing before saving" >&2; exit 1; }
    mv "$created" "$first"
  fi
done
exported=$(find "$work/export" -name '*.wav' | head -n1)
[[ -n $exported ]] || { echo "ardour-session: Ardour exported nothing" >&2; exit 1; }
mv "$exported" "$out"
