#!/usr/bin/env bash
# Replace all on about 5,000 occurrences in a 1 MB document, in each lens, in
# Chromium and in the desktop host's WebKitGTK (under Xvfb and a private D-Bus
# session with a fresh home). Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$rows" "$home" "$run"' EXIT
VELDRANE_BENCH_OUT="$rows" HOME="$home" XDG_RUNTIME_DIR="$run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config bench/replace/vitest.config.ts >&2
cat "$rows"
