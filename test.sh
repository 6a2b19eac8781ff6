#!/usr/bin/env bash
# Sets everything up and runs every test, the real-window ones under Xvfb included.
set -euo pipefail
GRALL_EXTRA_PACKAGES="xvfb xauth xdotool x11-utils ${GRALL_EXTRA_PACKAGES:-}"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
