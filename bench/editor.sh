#!/usr/bin/env bash
# Rendering, write-back, opening and typing in the editor, in Chromium through
# the editor harness. Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
VELDRANE_BENCH_OUT="$rows" npx vitest run --config bench/editor/vitest.config.ts >&2
cat "$rows"
