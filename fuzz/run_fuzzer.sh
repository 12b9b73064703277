#!/bin/sh
# Usage: run_fuzzer.sh FUZZER CORPUS SCRATCH SECONDS [REGRESSIONS] [LIBFUZZER OPTIONS...]
# Replays the kept regression inputs, then fuzzes for SECONDS over a fresh copy
# of CORPUS in SCRATCH, so that the committed corpus never changes. A finding
# is written to SCRATCH/artifacts/ and fails the run.
set -eu
fuzzer=$1 corpus=$2 scratch=$3 seconds=$4
regressions=${5:-}
[ $# -ge 5 ] && shift 5 || shift $#
rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
cp "$corpus"/* "$scratch/corpus/"
if [ -n "$regressions" ] && [ -d "$regressions" ]; then
  for input in "$regressions"/*; do
    if [ -f "$input" ]; then "$fuzzer" "$input"; fi
  done
fi
exec "$fuzzer" -max_total_time="$seconds" -runs=100000000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$@" "$scratch/corpus"
