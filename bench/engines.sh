#!/usr/bin/env bash
# The editor in the desktop host's WebKitGTK against the web app in Chromium:
# opening in each lens, switching lenses, typing and find, at 100 KB, 1 MB and
# 5 MB (under Xvfb and a private D-Bus session with a fresh home). Prints
# table rows.
exec "$(dirname "$0")/../scripts/bench-vitest-rows.sh" bench/engines/vitest.config.ts
