#!/usr/bin/env bash
# Sets everything up and runs every test, the real-window ones under Xvfb, the installed layout,
# the Debian package and the page in headless chromium included.
set -euo pipefail
GRALL_EXTRA_PACKAGES="xvfb xauth xdotool x11-utils x11-xkb-utils xserver-xorg-core xserver-xorg-video-dummy openbox desktop-file-utils appstream lintian dpkg-dev file ${GRALL_EXTRA_PACKAGES:-}"
# The page's tests (label web): emscripten (its optimiser needs Debian's acorn), chromium, npm.
GRALL_EXTRA_PACKAGES="emscripten node-acorn chromium $GRALL_EXTRA_PACKAGES"
GRALL_EXTRA_COMMANDS="npm:npm ${GRALL_EXTRA_COMMANDS:-}"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
