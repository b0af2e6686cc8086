#!/usr/bin/env bash
# Runs the fuzz targets for a while each, one after the other, each on a private copy of its
# seed corpus, and prints one line per target: executions, executions per second (of the clock
# and of processor time), coverage, and whether it found anything. Not part of scripts/test.sh,
# which only gives each target a short run.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 300); TARGET names such as FUZZ_ScreenRecords pick
# targets (default: all). FUZZ_RUNS=N in the environment also ends each run after N
# executions, whichever comes first. Builds build-fuzz first when needed. Each run keeps its log, its grown
# corpus and anything it found under build-fuzz/fuzz-runs/<date>/<target>/. A crash, leak,
# time-out or allocation past the limit makes the script exit non-zero and names the input that
# caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DGLIMMERBOX_FUZZ=ON -DGLIMMERBOX_TESTS=OFF -DGLIMMERBOX_BENCH=OFF \
        -DGLIMMERBOX_PROGRAMS=OFF "${launcher[@]}"
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/FUZZ_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for name in "${targets[@]}"; do
  if [ ! -f "fuzz/$name.cpp" ]; then
    echo "no fuzz target $name (the targets are fuzz/FUZZ_*.cpp)" >&2
    exit 2
  fi
done
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

runs="$PWD/build-fuzz/fuzz-runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$runs"
echo "== each target for $seconds s; logs, corpora and findings in $runs"

# A figure of libFuzzer's closing statistics (-print_final_stats=1).
final_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }

failed=0
summary=()
for name in "${targets[@]}"; do
  dir="$runs/$name"
  mkdir -p "$dir/corpus" "$dir/findings"
  cp -r "fuzz/corpus/$name/." "$dir/corpus/" 2> /dev/null || true
  # Long enough for the longest packet with its records. The serial decoder's longest frame is
  # 519 bytes on the wire: 4 KiB holds several in reads of every size, and longer inputs only
  # repeat them, ever more slowly.
  max_len=70000
  [ "$name" = FUZZ_SerialReceiver ] && max_len=4096
  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=60 -print_final_stats=1
           -artifact_prefix="$dir/findings/")
  # The screen records may make no allocation beyond the largest screen (16 MiB).
  [ "$name" = FUZZ_ScreenRecords ] && options+=(-malloc_limit_mb=17)
  [ -n "${FUZZ_RUNS:-}" ] && options+=(-runs="$FUZZ_RUNS")
  echo "-- $name"
  status=0
  # The processor time too: on a shared machine the rate per second of that time is the one
  # that compares between runs.
  TIMEFORMAT='%3U %3S'
  { time "build-fuzz/fuzz/$name" "${options[@]}" "$dir/corpus" > "$dir/log" 2>&1 || status=$?; } 2> "$dir/cpu"
  cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$dir/cpu")

  executions=$(final_stat "$dir/log" number_of_executed_units)
  rate=$(final_stat "$dir/log" average_exec_per_sec)
  # The last progress line holds the final coverage (edges) and features.
  progress=$(grep -E '^#[0-9]+' "$dir/log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$progress")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$progress")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$progress")
  found=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' \) | sort)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    failed=1
    verdict="FAILED (exit $status)${found:+: $(tr '\n' ' ' <<< "$found")}"
    tail -n 40 "$dir/log"
  else
    verdict="nothing found"
  fi
  per_cpu=$(awk -v n="${executions:-0}" -v t="$cpu" 'BEGIN { if (t > 0) printf "%.0f", n / t; else print "?" }')
  line=$(printf '%-20s %10s runs  %6s exec/s  cpu %5s s  %6s exec/cpu-s  cov %5s  ft %6s  corpus %5s  %s' \
         "$name" "${executions:-?}" "${rate:-?}" "$cpu" "$per_cpu" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$verdict")
  echo "$line"
  summary+=("$line")
done

echo "== summary ($seconds s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
