#!/usr/bin/env bash
# The game as a static page: installs what is missing, builds the page into build-web/page and
# serves it on http://127.0.0.1:8080/ (GRALL_WEB_PORT for another port).
#
#   ./web.sh          build, then serve until Ctrl+C
#   ./web.sh build    build only (CI)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-serve}" in
    serve | build) ;;
    *) echo "usage: ./web.sh [build]" >&2; exit 2 ;;
esac

# The desktop build's packages and its sheet compiler; emscripten, whose optimiser needs Debian's
# acorn; and for the page's tests (tests/web/run.sh) Debian's chromium and the npm packages.
GRALL_EXTRA_PACKAGES="emscripten node-acorn chromium ${GRALL_EXTRA_PACKAGES:-}" \
    GRALL_EXTRA_COMMANDS="npm:npm ${GRALL_EXTRA_COMMANDS:-}" GRALL_BUILD_TARGETS="sprc spr2png" \
    source "$ROOT/scripts/setup.sh"
"$ROOT/tests/web/install.sh"
"$ROOT/scripts/build_web.sh" "$BUILD/tools"
[ "${1:-serve}" = build ] && exit 0

PORT="${GRALL_WEB_PORT:-8080}"
echo "Serving the page on http://127.0.0.1:$PORT/ (Ctrl+C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "${GRALL_WEB_BUILD_DIR:-$ROOT/build-web}/page" "$PORT"
