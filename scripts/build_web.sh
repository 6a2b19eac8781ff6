#!/usr/bin/env bash
# Builds the browser page with Debian's emscripten into $GRALL_WEB_BUILD_DIR/page (default
# build-web/page). The sheets are compiled by the sprc of a desktop build:
#
#   scripts/build_web.sh TOOLS_DIR       (TOOLS_DIR holds sprc, e.g. build/tools)
#
# GRALL_WEB_OPTIMISE picks emscripten's optimisation (-Os, the default, or -O3).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLS="$(cd "${1:?usage: build_web.sh TOOLS_DIR}" && pwd)"
WEB_BUILD="${GRALL_WEB_BUILD_DIR:-$ROOT/build-web}"

# emcc runs its JavaScript optimiser with the machine's node, which finds Debian's acorn only
# through NODE_PATH when that node is not Debian's.
acorn="$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn/package.json$' || true)"
if [ -n "$acorn" ]; then
    export NODE_PATH="$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}"
fi

# The page's own npm packages (SHA-256 for online play), as web/package-lock.json pins them,
# installed again only when the lock file changed.
if ! cmp -s "$ROOT/web/package-lock.json" "$ROOT/web/node_modules/.grall-installed-lock" 2>/dev/null; then
    (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$ROOT/web/package-lock.json" "$ROOT/web/node_modules/.grall-installed-lock"
fi

emcmake cmake -S "$ROOT" -B "$WEB_BUILD" -DCMAKE_BUILD_TYPE=Release -DGRALL_HOST_TOOLS="$TOOLS" \
    ${GRALL_WEB_OPTIMISE:+-DGRALL_WEB_OPTIMISE=$GRALL_WEB_OPTIMISE} ${GRALL_CMAKE_ARGS:-} >/dev/null
cmake --build "$WEB_BUILD" -j "$(nproc)"
echo "The page: $WEB_BUILD/page"
