#!/usr/bin/env bash
# A private build for one line of work, so that parallel work in one checkout
# never shares dist/ or build/: out/NAME/dist and out/NAME/build.
#   scripts/dev-build.sh NAME            build the interface and the host
#   scripts/dev-build.sh NAME ui         only the interface
# Then run tests against it with:
#   VELDRANE_DIST=out/NAME/dist VELDRANE_AUTOMATION_BIN=out/NAME/build/veldrane-automation ...
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?name}
what=${2:-all}
out="out/$name"
mkdir -p "$out"
tools/artwork.sh
npx tsc -p tsconfig.json --noEmit
npx vite build --outDir "$PWD/$out/dist" --emptyOutDir --logLevel warn
if [ "$what" != ui ]; then
  cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRANE_DIST_DIR="$PWD/$out/dist" >/dev/null
  cmake --build "$out/build" -j2
fi
