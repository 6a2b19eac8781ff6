#!/usr/bin/env bash
# The page's tests: builds the page with emscripten (scripts/build_web.sh), installs the npm
# packages pinned in package-lock.json, and runs every *.test.js here in Debian's headless
# chromium against the desktop program given, whose runs they are compared with.
#
#   tests/web/run.sh PROGRAM DATA [NODE TEST ARGUMENTS...]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
PROGRAM="$(realpath "${1:?usage: run.sh PROGRAM DATA}")"
DATA="$(realpath "${2:?usage: run.sh PROGRAM DATA}")"
shift 2

"$ROOT/scripts/build_web.sh" "$(dirname "$PROGRAM")/tools" >/dev/null

"$HERE/install.sh"
cd "$HERE"

export GRALL_PAGE="${GRALL_WEB_BUILD_DIR:-$ROOT/build-web}/page" GRALL_PROGRAM="$PROGRAM" GRALL_DATA="$DATA"
exec node --test "$@" ./*.test.js
