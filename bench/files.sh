#!/usr/bin/env bash
# Opening a folder of 2,000 and of 10,000 small Markdown files in the desktop
# host, against `cat` of the same files plus one bridge round trip per file;
# and a burst of 5,000 outside changes to an open folder against its Refresh.
# Prints table rows, or appends them to $BENCH_ROWS when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$rows" "$home" "$run"' EXIT
VELDRANE_BENCH_OUT="$rows" HOME="$home" XDG_RUNTIME_DIR="$run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config bench/files/vitest.config.ts >&2
if [ -n "${BENCH_ROWS:-}" ]; then cat "$rows" >>"$BENCH_ROWS"; else cat "$rows"; fi
