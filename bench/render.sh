#!/usr/bin/env bash
# renderMarkdown and toMarkdown in Chromium against the native C library for
# GitHub-flavoured Markdown on the same input. Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELDRANE_BUILD:-build}
mkdir -p "$build/bench"
cc -O2 -o "$build/bench/cmark_ref" bench/render/cmark_ref.c -lcmark-gfm-extensions -lcmark-gfm
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
VELDRANE_CMARK_REF="$PWD/$build/bench/cmark_ref" VELDRANE_BENCH_OUT="$rows" \
  npx vitest run --config bench/render/vitest.config.ts >&2
cat "$rows"
