#!/usr/bin/env bash
# The benchmark report, one command: builds Release (scripts/setup.sh), runs the frame benchmarks,
# then the game in a window on an Xvfb display of its own, and prints one report of ratios all
# measured in this run. Takes about three minutes; docs/performance.md keeps the latest report.
#
#   bench/report.sh            # GRALL_BUILD_DIR chooses the build folder (default: build)
set -euo pipefail
GRALL_EXTRA_PACKAGES="xvfb xauth python3 libx11-dev libxtst-dev ${GRALL_EXTRA_PACKAGES:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh" >&2

# The helpers are no benchmarks of grall_bench: built here, beside it.
HELPERS="$BUILD/report-helpers"
mkdir -p "$HELPERS"
c++ -O2 -std=c++20 "$ROOT/bench/first_picture.cc" -lX11 -o "$HELPERS/first_picture"
c++ -O2 -std=c++20 "$ROOT/bench/sleep_loop.cc" -o "$HELPERS/sleep_loop"
c++ -O2 -std=c++20 "$ROOT/bench/press_keys.cc" -lX11 -lXtst -o "$HELPERS/press_keys"

WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
# A display of its own: Xvfb takes the first free number and writes it once it accepts clients.
# A black root, so that the first picture is the first pixel that is not black.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp 3>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 150); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$WORK/display")"

python3 "$ROOT/bench/report.py" "$BUILD" "$HELPERS"
