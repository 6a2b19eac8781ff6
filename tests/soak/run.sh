#!/usr/bin/env bash
# The full soak: one-player series, the computer against seeded random keys, run again and again
# until the matches have lasted 1,000,000 frames, in the AddressSanitizer and
# UndefinedBehaviorSanitizer build (build-asan, as CI builds it). The test suite runs the same
# soak for 20,000 frames.
#
#   tests/soak/run.sh              # 1,000,000 frames under the sanitizers
#   tests/soak/run.sh 100000       # fewer frames
#   tests/soak/run.sh --release    # in the Release build (build) instead
#
# GRALL_BUILD_DIR chooses another build folder. It prints the runs, frames, matches won by each
# side, the time taken and the peak memory at a tenth of the frames and at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

sanitize=1
frames=1000000
for arg in "$@"; do
    case "$arg" in
        --release) sanitize=0 ;;
        *[!0-9]* | "") echo "usage: $0 [--release] [FRAMES]" >&2; exit 2 ;;
        *) frames="$arg" ;;
    esac
done

if [ "$sanitize" = 1 ]; then
    export GRALL_BUILD_DIR="${GRALL_BUILD_DIR:-$PWD/build-asan}"
    export GRALL_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRALL_SANITIZE=ON -DGRALL_BENCH=OFF"
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
source scripts/setup.sh

cd "$BUILD"
echo "soak: $frames frames in $BUILD"
start=$(date +%s)
GRALL_SOAK_FRAMES="$frames" ./grall_tests --gtest_filter='Soak.*' --gtest_brief=1
echo "soak: passed in $(( $(date +%s) - start )) s"
