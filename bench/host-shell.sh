#!/usr/bin/env bash
# Desktop host against a bare WebKitGTK view (bench/host-shell/run.mjs), under
# Xvfb and a private D-Bus session with a fresh home.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d) run=$(mktemp -d)
trap 'rm -rf "$home" "$run"' EXIT
# The session's helper daemons write to stdout too; the rows come from a file.
# Rows measured before a failure are still printed.
status=0
HOME="$home" XDG_RUNTIME_DIR="$run" BENCH_ROWS="$run/rows" xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- node bench/host-shell/run.mjs >/dev/null 2> >(grep -v 'fd limit' >&2) || status=$?
[ -e "$run/rows" ] && cat "$run/rows"
exit "$status"
