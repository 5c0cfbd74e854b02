#!/usr/bin/env bash
# Typing into 1 MB with the recovery journal on and off, in the web app in
# Chromium and in the desktop host's WebKitGTK (under Xvfb and a private
# D-Bus session with a fresh home). Prints table rows.
exec "$(dirname "$0")/../scripts/bench-vitest-rows.sh" bench/journal/vitest.config.ts
