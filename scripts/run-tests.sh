#!/usr/bin/env bash
# Runs every test layer and ends with one line: "N passed, N failed".
# A layer that cannot run at all counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."
out=test-results
rm -rf "$out" && mkdir -p "$out"
export NO_COLOR=1 NPM_CONFIG_UPDATE_NOTIFIER=false

layer() { # name command...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "--- $name: ok"; else echo "--- $name: FAILED"; echo "$name" >> "$out/failed-layers"; fi
}

layer lint npm run --silent lint
layer host-core ctest --test-dir build --output-on-failure --output-junit "$PWD/$out/ctest.xml" -j2
layer unit npx vitest run --config vitest.config.ts --reporter=default --reporter=json --outputFile="$out/unit.json"
layer browser npx vitest run --config tests/browser/vitest.config.ts --reporter=default --reporter=json --outputFile="$out/browser.json"

desktop_home=$(mktemp -d) desktop_run=$(mktemp -d)
layer desktop env HOME="$desktop_home" XDG_RUNTIME_DIR="$desktop_run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  npx vitest run --config tests/desktop/vitest.config.ts --reporter=default --reporter=json --outputFile="$out/desktop.json"
rm -rf "$desktop_home" "$desktop_run"

node tools/test-summary.mjs "$out"
