#!/usr/bin/env bash
# Searching a folder of 10,000 files of 10 KB in the desktop host, against
# `grep -r` of the same folder in the same run (under Xvfb and a private D-Bus
# session with a fresh home). Prints table rows.
exec "$(dirname "$0")/../scripts/bench-vitest-rows.sh" bench/search/vitest.config.ts
