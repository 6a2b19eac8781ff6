#!/usr/bin/env bash
# Installs the npm packages of the page's tests, as package-lock.json pins them, when the lock file
# changed since the last install.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if ! cmp -s package-lock.json node_modules/.grall-installed-lock 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.grall-installed-lock
fi
