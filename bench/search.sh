#!/usr/bin/env bash
# Searching a folder of 10,000 files of 10 KB in the desktop host, against
# `grep -r` of the same folder in the same run (under Xvfb and a private D-Bus
# session with a fresh home). Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$rows" "$home" "$run"' EXIT
VELDRANE_BENCH_OUT="$rows" HOME="$home" XDG_RUNTIME_DIR="$run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config bench/search/vitest.config.ts >&2
cat "$rows"
