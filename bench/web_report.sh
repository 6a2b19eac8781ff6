#!/usr/bin/env bash
# The page's benchmark report, one command: builds the page with -O3 and with -Os (into
# build-web-O3 and build-web-Os), then measures both in headless chromium (bench/web_report.js).
# Takes about four minutes; docs/performance.md keeps the latest report.
#
#   bench/web_report.sh
#   GRALL_WEB_REPORT_LEVELS=-O3 GRALL_WEB_REPORT_ROUNDS=1 bench/web_report.sh   (a quicker look)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GRALL_EXTRA_PACKAGES="emscripten node-acorn chromium ${GRALL_EXTRA_PACKAGES:-}" \
    GRALL_EXTRA_COMMANDS="npm:npm ${GRALL_EXTRA_COMMANDS:-}" GRALL_BUILD_TARGETS="sprc spr2png" \
    source "$ROOT/scripts/setup.sh" >&2
labels=()
for level in ${GRALL_WEB_REPORT_LEVELS:--O3 -Os}; do
    GRALL_WEB_BUILD_DIR="$ROOT/build-web$level" GRALL_WEB_OPTIMISE="$level" \
        "$ROOT/scripts/build_web.sh" "$BUILD/tools" >&2
    labels+=("$level=$ROOT/build-web$level/page")
done
"$ROOT/tests/web/install.sh" >&2
node "$ROOT/bench/web_report.js" "${labels[@]}"
