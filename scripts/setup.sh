#!/usr/bin/env bash
# Installs what the build needs (Debian 12), configures and builds grall in Release, and prepares
# the data folder (build/data: the sprite sheets and Defaults.set). Sourced by play.sh and test.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${GRALL_BUILD_DIR:-$ROOT/build}"

PACKAGES=(cmake g++ make pkg-config python3 libsdl2-dev libpng-dev zlib1g-dev libcli11-dev
          libgtest-dev libbenchmark-dev ${GRALL_EXTRA_PACKAGES:-})

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "These packages are missing. Install them, then run this again:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

build() {
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release ${GRALL_CMAKE_ARGS:-} >/dev/null
    cmake --build "$BUILD" -j "$(nproc)"
}

install_missing
build
