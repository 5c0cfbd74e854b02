#!/usr/bin/env bash
# Benchmarks: each figure a ratio against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "| figure | value | reference | ratio | goal |"
echo "|---|---|---|---|---|"
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  bash "$b"
done
