#!/usr/bin/env bash
# Installs what the build needs (Debian 12), configures and builds grall in Release, and prepares
# the data folder (build/data: the sprite sheets and Defaults.set). Sourced by play.sh and test.sh.
# GRALL_BUILD_TARGETS names the targets to build (play.sh: the program and its data); unset, the
# whole project is built. A build with nothing to do prints nothing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${GRALL_BUILD_DIR:-$ROOT/build}"

PACKAGES=(cmake g++ make pkg-config python3 libsdl2-dev libx11-dev libpng-dev zlib1g-dev libcli11-dev
          libgtest-dev libbenchmark-dev libenet-dev nettle-dev libboost-dev libssl-dev openssl
          ${GRALL_EXTRA_PACKAGES:-})
# GRALL_EXTRA_COMMANDS: COMMAND:PACKAGE pairs for commands that another package may provide (a
# machine may have another npm than Debian's): the Debian package only when the command is missing.
COMMAND_PACKAGES=(${GRALL_EXTRA_COMMANDS:-})

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    for pair in "${COMMAND_PACKAGES[@]}"; do
        command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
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

# The build folder can be written: it exists and is writable, or it can be made.
build_folder_writable() {
    if [ -e "$BUILD" ]; then
        [ -w "$BUILD" ]
    else
        [ -w "$(dirname "$BUILD")" ]
    fi
}

built_game_present() {
    [ -x "$BUILD/grall" ] && [ -f "$BUILD/data/Defaults.set" ]
}

build() {
    # Once configured, the build itself runs CMake again when a CMakeLists.txt changes.
    if [ ! -f "$BUILD/CMakeCache.txt" ] || [ -n "${GRALL_CMAKE_ARGS:-}" ]; then
        cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release ${GRALL_CMAKE_ARGS:-} >/dev/null
    fi
    local targets=()
    [ -n "${GRALL_BUILD_TARGETS:-}" ] && targets=(--target ${GRALL_BUILD_TARGETS})
    # make's lines for the targets that were up to date are left out.
    cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}" 2>&1 |
        { grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies of target ' || true; }
}

# A build folder one may not write is used as it is when it holds what play.sh needs.
if build_folder_writable; then
    install_missing
    build
elif [ -z "${GRALL_BUILD_TARGETS:-}" ] || ! built_game_present; then
    echo "$(basename "$0"): cannot build into $BUILD, which you may not write; build it as its owner or set GRALL_BUILD_DIR to a folder of your own" >&2
    exit 1
fi
