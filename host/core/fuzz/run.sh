#!/usr/bin/env bash
# Runs the fuzz targets one after another: run.sh BUILD_DIR SECONDS [NAME...]
# (every target when no name is given). Each works on a scratch copy of its
# checked-in corpus at the lowest priority; a crash or sanitizer report is
# left beside the caller as fuzz-NAME-* and fails the run. Time limits are
# generous: on a shared machine the lowest priority can stall a run for
# seconds, which is not a finding. With
# FUZZ_MERGE=1 the inputs that reach new edges are merged, minimised, into
# the checked-in corpus. FUZZ_RUNS caps the runs of each target.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
shift 2 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for corpus in "$here"/corpus/*/; do names+=("$(basename "$corpus")"); done
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for name in "${names[@]}"; do
  corpus="$here/corpus/$name"
  bin="$build/host/core/fuzz/fuzz_$name"
  mkdir -p "$scratch/$name"
  echo "=== fuzz_$name for ${seconds}s"
  log="$scratch/$name.log"
  nice -n 19 "$bin" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -max_len=4096 \
    -rss_limit_mb=2048 -timeout=60 -report_slow_units=60 -artifact_prefix="$PWD/fuzz-$name-" -print_final_stats=1 \
    "$scratch/$name" "$corpus" >"$log" 2>&1 || true
  grep -E "^(==[0-9]+==|SUMMARY|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb|Done [0-9]+ runs)" "$log" || true
  if ls "$PWD"/fuzz-"$name"-* >/dev/null 2>&1; then
    echo "fuzz_$name found a failing input: $(ls "$PWD"/fuzz-"$name"-*)"
    tail -n 40 "$log"
    status=1
  elif [ "${FUZZ_MERGE:-0}" = 1 ] && [ -n "$(ls -A "$scratch/$name")" ]; then
    nice -n 19 "$bin" -merge=1 -use_counters=0 -max_len=4096 "$corpus" "$scratch/$name" 2>&1 |
      grep -E "MERGE-OUTER: [0-9]+ new files" || true
  fi
done
exit $status
