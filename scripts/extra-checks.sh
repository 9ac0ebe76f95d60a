#!/usr/bin/env bash
# The checks beyond the three target suites, run by test.sh:
#   1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (preset x86_64-sanitize; any report aborts the test that caused it);
#   2. the test that drives one instance from an audio, a parameter and a
#      control thread, under ThreadSanitizer (preset x86_64-tsan);
#   3. the libFuzzer fuzzers (preset x86_64-fuzz) of the state chunk, typed
#      text, the dispatcher and the VST3 state, each for a bounded time from
#      its seed corpus.
# The presets hold the sanitizer flags; every one builds the plug-in's own
# targets with the shipped build's per-file options.
# Needs clang and libclang-rt-14-dev (libFuzzer and the clang sanitizer
# runtimes) besides what the target builds need. Ends non-zero on any failure.
#
# BREVOLT_FUZZ_SECONDS sets each fuzzer's run time (default 60); they run
# side by side.
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${BREVOLT_FUZZ_SECONDS:-60}
failures=()
step() {  # step NAME COMMAND...: runs a step, remembers a failure, goes on
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then failures+=("$name"); fi
}

# ---- 1. AddressSanitizer + UndefinedBehaviorSanitizer, whole suite ----------
step "sanitizer configure" cmake --preset x86_64-sanitize -DBREVOLT_TESTS=ON
step "sanitizer build" cmake --build --preset x86_64-sanitize -j 2
step "sanitizer tests" ctest --preset x86_64-sanitize

# ---- 2. ThreadSanitizer ------------------------------------------------------
step "thread sanitizer configure" cmake --preset x86_64-tsan -DBREVOLT_TESTS=ON
step "thread sanitizer build" cmake --build --preset x86_64-tsan -j 2
step "thread sanitizer test" ctest --preset x86_64-tsan

# ---- 3. Fuzzers -------------------------------------------------------------
fuzzers=(chunk text dispatcher vst3_state)
fuzz() {
  cmake --preset x86_64-fuzz >/dev/null || return 1
  cmake --build --preset x86_64-fuzz -j 2 || return 1
  local dir=build/x86_64-fuzz/tests/fuzz
  local name pids=() status=0
  for name in "${fuzzers[@]}"; do
    # New inputs go to a scratch corpus in the build tree; the seeds in the
    # repository are only read.
    mkdir -p "$dir/corpus/$name" "$dir/artifacts"
    local seeds=tests/fuzz/corpus/$name
    [[ $name == vst3_state ]] && seeds=tests/fuzz/corpus/chunk  # the VST3 state is the chunk's bytes
    "$dir/${name}_fuzzer" "$dir/corpus/$name" "$seeds" \
      -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$name-" >"$dir/$name.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!fuzzers[@]}"; do
    name=${fuzzers[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzzer $name: no crash in ${fuzz_seconds} s;" \
        "$(grep -E '^stat::number_of_executed_units' "$dir/$name.log" | awk '{print $2}') runs"
    else
      status=1
      echo "fuzzer $name FOUND A CRASH (reproducer in $dir/artifacts/$name-*):"
      grep -E -A 40 'ERROR|runtime error|broken promise|deadly signal' "$dir/$name.log" | head -n 60
    fi
  done
  return $status
}
if command -v clang++ >/dev/null; then
  step "fuzzers" fuzz
else
  echo "clang++ is missing (Debian packages clang and libclang-rt-14-dev)"
  failures+=("fuzzers")
fi

if ((${#failures[@]})); then
  echo "extra checks FAILED: ${failures[*]}"
  exit 1
fi
echo "extra checks passed: sanitizers, thread sanitizer, fuzzers"
