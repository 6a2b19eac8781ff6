#!/usr/bin/env bash
# Sets up and builds what playing needs (the program and its data), then starts the game in a
# window. Extra arguments go to grall.
set -euo pipefail
GRALL_BUILD_TARGETS="grall grall_data"
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
if [ -w "$BUILD/data" ]; then
    exec "$BUILD/grall" --data "$BUILD/data" "$@"
fi
# Someone else's build: grall reads the sheets of its data folder and keeps the options and the
# screenshots in the player's own folder.
exec "$BUILD/grall" "$@"
