#!/usr/bin/env bash
# Runs every benchmark of a build directory and ends with a summary of the figures.
#   bash scripts/bench.sh BUILD_DIR      (make bench passes BENCH_BUILD, build-bench by default)
# The benchmarks are the executables named bench_* under BUILD_DIR/bench, those of bench/ui
# included. One that was not built is simply not run. Full console output and JSON go to
# BUILD_DIR/bench-results/. Exit status 1 only when a benchmark that ran failed.
set -uo pipefail

build=${1:?usage: bench.sh BUILD_DIR}
# Absolute: some benchmarks work in a folder of their own and write their results from there.
build=$(cd "$build" && pwd) || exit 1
results=$build/bench-results

# The window benchmarks need a display; without one they use Qt's offscreen platform.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

mapfile -t benches < <(find "$build/bench" -path '*/CMakeFiles' -prune -o \
  -type f -name 'bench_*' -perm -u+x -print 2>/dev/null | sort)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks built under $build/bench."
  exit 0
fi
mkdir -p "$results"

# Every paste a benchmark makes writes an undo journal: keep them out of the home, and drop
# them afterwards.
export XDG_STATE_HOME=$build/bench-state
trap 'rm -rf "$XDG_STATE_HOME"' EXIT

failed=()
for bench in "${benches[@]}"; do
  name=$(basename "$bench")
  echo "=== $name"
  if ! "$bench" --benchmark_out="$results/$name.json" --benchmark_out_format=json \
      2>&1 | tee "$results/$name.txt"; then
    failed+=("$name")
  fi
  echo
done

# One line per benchmark (the median where it repeats): time, counters and the goal it is held to.
echo "=== Summary (ratio = measured / floor, both in the same run and binary)"
for bench in "${benches[@]}"; do
  grep -E '^BM_' "$results/$(basename "$bench").txt" | grep -vE '_(mean|stddev|cv)( |$)' |
    sed 's/^/  /'
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
