#!/usr/bin/env bash
# Sets everything up and runs every test, the real-window ones under Xvfb and the installed
# layout and the Debian package included.
set -euo pipefail
GRALL_EXTRA_PACKAGES="xvfb xauth xdotool x11-utils desktop-file-utils appstream lintian dpkg-dev file ${GRALL_EXTRA_PACKAGES:-}"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
