#!/usr/bin/env bash
# Typing into 1 MB with the recovery journal on and off, in the web app in
# Chromium and in the desktop host's WebKitGTK (under Xvfb and a private
# D-Bus session with a fresh home). Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=$(mktemp)
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$rows" "$home" "$run"' EXIT
VELDRANE_BENCH_OUT="$rows" HOME="$home" XDG_RUNTIME_DIR="$run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config bench/journal/vitest.config.ts >&2
cat "$rows"
