#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, address and undefined-behaviour sanitizers) in build-fuzz
# and runs each of them for SECONDS (default 600), all six side by side.
#
#   tests/fuzz/run.sh [SECONDS]
#
# The seeds in tests/fuzz/corpus/<target> are only read; what a run learns goes to
# build-fuzz/corpus/<target>, and a crashing, leaking or slow input to
# build-fuzz/artifacts/<target>/, with the fuzzer's log beside it. The exit status is 1 when any
# fuzzer found something.
set -euo pipefail

SECONDS_EACH="${1:-600}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${GRALL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGRALL_FUZZ=ON -DGRALL_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target grall_fuzzers

# Longest input per target: a few frames of a sheet, a settings line with room for junk, a
# page of a key script, a PSF1 font of 512 glyphs with some to spare, a few dozen relay messages.
declare -A MAX_LEN=([sprites]=4096 [settings]=256 [keyscript]=4096 [font]=8192 [online]=4096 [relay]=4096)

run_one() {
    local target="$1"
    local corpus="$BUILD/corpus/$target" artifacts="$BUILD/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    "$BUILD/tests/fuzz/fuzz_$target" "$corpus" "$ROOT/tests/fuzz/corpus/$target" \
        -max_total_time="$SECONDS_EACH" -max_len="${MAX_LEN[$target]}" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$artifacts/fuzz.log" 2>&1
}

echo "Running each fuzzer for $SECONDS_EACH s; logs in $BUILD/artifacts/<target>/fuzz.log"
declare -A PIDS
for target in sprites settings keyscript font online relay; do
    run_one "$target" &
    PIDS[$target]=$!
done

status=0
for target in sprites settings keyscript font online relay; do
    if wait "${PIDS[$target]}"; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' \
            "$BUILD/artifacts/$target/fuzz.log" | grep -o '[0-9]*$' || true)"
        echo "$target: nothing found in ${runs:-?} runs"
    else
        echo "$target: FOUND SOMETHING, see $BUILD/artifacts/$target/"
        status=1
    fi
done
exit "$status"
