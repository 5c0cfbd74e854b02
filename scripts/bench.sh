#!/usr/bin/env bash
# Benchmarks: each figure a ratio against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "| figure | value | reference | ratio | goal |"
echo "|---|---|---|---|---|"
# A script that fails still leaves the rows of the others; the run fails at
# the end.
status=0
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  bash "$b" || { echo "$b failed" >&2; status=1; }
done
exit $status
