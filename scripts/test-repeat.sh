#!/usr/bin/env bash
# A hunt for tests that fail only now and then: the browser and desktop test
# layers run N times over, and every test that failed at least once is listed
# with how often and its first error. Not part of `make test`.
#
#   N=10        rounds (each round runs every selected file once)
#   LAYERS=...  "browser desktop" by default
#   FILES=...   test files (paths or names under tests/browser or
#               tests/desktop) instead of whole layers
#   LOAD=1      two CPU-burning processes beside the tests, at niceness
#               LOAD_NICE (0 by default), as a busy build machine would
#   OUT=dir     where the results go (test-repeat by default)
#
# Exits non-zero when any test failed in any round.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

rounds=${N:-10}
layers=${LAYERS:-browser desktop}
load=${LOAD:-0}
load_nice=${LOAD_NICE:-0}
out=${OUT:-test-repeat}
export NO_COLOR=1 NPM_CONFIG_UPDATE_NOTIFIER=false

[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "N must be a positive number, not '$rounds'" >&2; exit 2; }

# The files of each layer: those named in FILES, or the whole layer.
declare -A picked=()
if [ -n "${FILES:-}" ]; then
  for f in $FILES; do
    found=
    for candidate in "$f" "tests/browser/$f" "tests/desktop/$f" "tests/browser/$f.test.ts" "tests/desktop/$f.test.ts"; do
      if [ -f "$candidate" ]; then found=$candidate; break; fi
    done
    case "$found" in
      tests/browser/*.test.ts) picked[browser]+=" $found" ;;
      tests/desktop/*.test.ts) picked[desktop]+=" $found" ;;
      *) echo "no browser or desktop test file '$f'" >&2; exit 2 ;;
    esac
  done
  layers=""
  for l in browser desktop; do [ -n "${picked[$l]:-}" ] && layers+=" $l"; done
fi

rm -rf "$out" && mkdir -p "$out" && out=$(cd "$out" && pwd)

burners=()
stop_burners() {
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null; done
  burners=()
}
trap stop_burners EXIT
trap 'stop_burners; exit 130' INT TERM
if [ "$load" = 1 ]; then
  for _ in 1 2; do
    node -e 'for (;;);' &
    burners+=("$!")
    # Absolute niceness, whatever this script itself runs at (lowering it
    # needs privileges; without them the burner keeps ours).
    renice -n "$load_nice" -p "$!" >/dev/null 2>&1 || true
  done
  echo "load: two CPU burners at niceness $(ps -o ni= -p "${burners[0]}" | tr -d ' ') (pids ${burners[*]})"
fi

# One round of one layer; its results in $out/<layer>-<round>.json and its
# console output beside them.
run_layer() { # layer round
  local layer=$1 round=$2 files=${picked[$1]:-}
  local json="$out/$layer-$round.json" log="$out/$layer-$round.log"
  # shellcheck disable=SC2206 # the file list is split on purpose
  local vitest=(npx vitest run --config "tests/$layer/vitest.config.ts" --reporter=dot --reporter=json
    --outputFile="$json" $files)
  if [ "$layer" = desktop ]; then
    # A fresh home, runtime folder, X display and D-Bus session each round,
    # as make test gives them.
    local home run
    home=$(mktemp -d) run=$(mktemp -d)
    env HOME="$home" XDG_RUNTIME_DIR="$run" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
      "${vitest[@]}" >"$log" 2>&1
    local status=$?
    rm -rf "$home" "$run"
    return $status
  fi
  "${vitest[@]}" >"$log" 2>&1
}

start=$(date +%s)
for round in $(seq "$rounds"); do
  for layer in $layers; do
    if run_layer "$layer" "$round"; then result=ok; else result=FAILED; fi
    echo "round $round/$rounds $layer: $result ($(($(date +%s) - start)) s)"
  done
done
stop_burners

node scripts/test-repeat-summary.mjs "$out"
