#!/usr/bin/env bash
# Opening a folder of 2,000 and of 10,000 small Markdown files in the desktop
# host, against `cat` of the same files plus one bridge round trip per file;
# and a burst of 5,000 outside changes to an open folder against its Refresh.
# Prints table rows, or appends them to $BENCH_ROWS when that is set.
exec "$(dirname "$0")/../scripts/bench-vitest-rows.sh" bench/files/vitest.config.ts
