#!/bin/sh
# Usage: fuzz/run_long.sh [SECONDS] [TARGET...]
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in $BUILD_DIR (default build-fuzz-long) and runs each TARGET (default: all),
# one after another (one process each, so one core), for SECONDS each (default 600) over a scratch
# copy of its seed corpus. Prints executions per second and coverage per
# target; stops at the first finding, whose input is left in
# $BUILD_DIR/fuzz/scratch/TARGET/artifacts/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-pem_fuzzer certificate_fuzzer inspect_fuzzer quote_fuzzer command_line_fuzzer curve_fuzzer}
build=${BUILD_DIR:-$root/build-fuzz-long}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DCERTIFICATE_METRICS_FUZZ=ON -DCERTIFICATE_METRICS_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for target in $targets; do
  scratch=$build/fuzz/scratch/$target
  log=$build/fuzz/$target.long.log
  echo "== $target: $seconds s, log in $log"
  if ! "$root/fuzz/run_fuzzer.sh" "$build/fuzz/$target" "$root/fuzz/corpus/$target" "$scratch" \
       "$seconds" "$root/fuzz/regressions/$target" -runs=-1 >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "== $target: FINDING, input in $scratch/artifacts/" >&2
    exit 1
  fi
  echo "$target: $(grep 'DONE ' "$log" | tail -n 1 | sed 's/.*DONE *//')"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
done
