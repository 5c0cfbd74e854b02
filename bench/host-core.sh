#!/usr/bin/env bash
# Host core benchmarks (Google Benchmark): serving the assets of the
# application page, and one file-system path check. Prints table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELDRANE_BUILD:-build}
cmake --build "$build" --target veldrane_core_bench -j2 >/dev/null
"$build/host/core/veldrane_core_bench" --benchmark_min_time=0.2 2>/dev/null | grep '^| host core'
