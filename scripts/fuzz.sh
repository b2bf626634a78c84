#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds on its seed corpus,
# all at once. New inputs go to BUILD/corpus/TARGET (the committed seeds
# in fuzz/corpus stay as they are); a crash leaves its input in BUILD/artifacts and fails the run.
#   scripts/fuzz.sh BUILD SECONDS [TARGET...]
# FUZZ_ARGS adds libFuzzer options to every run (for long runs on many cores: FUZZ_ARGS=-fork=4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:?usage: fuzz.sh BUILD SECONDS [TARGET...]}")
seconds=${2:?usage: fuzz.sh BUILD SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_form fuzz_picture fuzz_profile fuzz_entry fuzz_dospath
  fuzz_journal)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEMBLAZER_FUZZ=ON -DEMBLAZER_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

declare -A max_len=([fuzz_form]=8192 [fuzz_picture]=65536 [fuzz_profile]=16384 [fuzz_entry]=512
  [fuzz_dospath]=1024 [fuzz_journal]=4096)
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/reliability/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/artifacts"

pids=()
for t in "${targets[@]}"; do
  seeds=$PWD/fuzz/corpus/${t#fuzz_}
  work=$build/corpus/$t
  mkdir -p "$work"
  log=$build/$t.log
  echo "fuzzing $t for ${seconds}s (log: $log)"
  "$build/fuzz/$t" "$work" "$seeds" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
    -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" ${FUZZ_ARGS:-} >"$log" 2>&1 &
  pids+=($!)
done

status=0
passed=0
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' ||
           grep -o '^#[0-9]*' "$build/$t.log" | tail -n 1 | tr -d '#' || echo '?')
    echo "$t: $runs executions, no crash"
    passed=$((passed + 1))
  else
    echo "$t: FAILED (see $build/$t.log and $build/artifacts)"
    tail -n 40 "$build/$t.log"
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
