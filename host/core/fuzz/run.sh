#!/usr/bin/env bash
# Runs every fuzz target for a set time: run.sh BUILD_DIR SECONDS
# Each works on a scratch copy of its checked-in corpus; new crashes are
# left in the scratch folder and fail the run.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$scratch/$name"
  echo "=== fuzz_$name for ${seconds}s"
  if ! "$build/host/core/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 \
       -artifact_prefix="$PWD/fuzz-$name-" -print_final_stats=1 "$scratch/$name" "$corpus" 2>&1 |
       grep -E "^(==[0-9]+==|SUMMARY|stat::number_of_executed_units|stat::new_units_added)"; then
    :
  fi
  if ls "$PWD"/fuzz-"$name"-* >/dev/null 2>&1; then
    echo "fuzz_$name found a failing input: $(ls "$PWD"/fuzz-"$name"-*)"
    status=1
  fi
done
exit $status
