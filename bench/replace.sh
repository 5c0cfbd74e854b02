#!/usr/bin/env bash
# Replace all on about 5,000 occurrences in a 1 MB document, in each lens, in
# Chromium and in the desktop host's WebKitGTK (under Xvfb and a private D-Bus
# session with a fresh home). Prints table rows.
exec "$(dirname "$0")/../scripts/bench-vitest-rows.sh" bench/replace/vitest.config.ts
