#!/usr/bin/env bash
# Runs one benchmark's vitest config under Xvfb and a private D-Bus session
# with a fresh home (the desktop host needs all three; Chromium does not mind
# them) and prints the table rows it wrote, or appends them to $BENCH_ROWS.
# Usage: scripts/bench-vitest-rows.sh bench/NAME/vitest.config.ts
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$rows" "$home" "$run"' EXIT
VELDRANE_BENCH_OUT="$rows" HOME="$home" XDG_RUNTIME_DIR="$run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config "$1" >&2
if [ -n "${BENCH_ROWS:-}" ]; then cat "$rows" >>"$BENCH_ROWS"; else cat "$rows"; fi
