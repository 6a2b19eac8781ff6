#!/usr/bin/env bash
# Sets everything up and starts the game in a window. Extra arguments go to grall.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
exec "$BUILD/grall" --data "$BUILD/data" "$@"
