#!/usr/bin/env bash
# Script the application page runs before its first paint. Prints a table row.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
VELDRANE_BENCH_OUT="$rows" npx vitest run --config bench/interface/vitest.config.ts >&2
cat "$rows"
