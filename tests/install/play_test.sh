#!/usr/bin/env bash
# ./play.sh in a build folder of its own: the first start builds the program and its data and not
# the tests, the benchmarks or the packaging; the second start prints nothing but what the game
# prints. Run by a user who may not write the build folder, it starts the game built there (the
# options and screenshots going to the player's own folder); where it would have to build and
# cannot, it says so in one line. grall stops at once (--max-ticks 1, exit status 3).
# play_test.sh SOURCE
set -euo pipefail
SOURCE=$1
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset GRALL_CMAKE_ARGS GRALL_BUILD_TARGETS
export GRALL_BUILD_DIR="$work/build"

status=0
"$SOURCE/play.sh" --video none --max-ticks 1 >"$work/first" 2>&1 || status=$?
[ "$status" -eq 3 ] || { cat "$work/first"; fail "the first start ended with $status"; }
[ -x "$work/build/grall" ] && [ -f "$work/build/data/Defaults.set" ] || fail "no program or data built"
for unwanted in grall_tests grall_bench grall_peak_memory tools/spr2png packaging/grall.6.gz; do
    [ ! -e "$work/build/$unwanted" ] || fail "play.sh built $unwanted"
done

status=0
"$SOURCE/play.sh" --video none --max-ticks 1 >"$work/second" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the second start ended with $status"
[ ! -s "$work/second" ] || fail "the second start printed: $(cat "$work/second")"

# Another user, who may read but not write the build folder.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "the read-only starts need root and setpriv: not run"
    exit 0
fi
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent XDG_DATA_HOME="$work/nobody" "$@"; }
if ! as_nobody test -x "$SOURCE/play.sh" -a -r "$SOURCE/scripts/setup.sh"; then
    echo "nobody cannot read $SOURCE: the read-only starts are not run"
    exit 0
fi
mkdir "$work/nobody" && chown nobody "$work/nobody"
status=0
as_nobody "$SOURCE/play.sh" --video none --max-ticks 1 >"$work/third" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "a start by a user who may not write the build ended with $status: $(cat "$work/third")"
[ ! -s "$work/third" ] || fail "a start by a user who may not write the build printed: $(cat "$work/third")"
cmp -s "$work/build/data/Defaults.set" "$work/nobody/grall/Defaults.set" || fail "no Defaults.set in the player's own folder"

mkdir "$work/empty"
status=0
GRALL_BUILD_DIR="$work/empty" as_nobody "$SOURCE/play.sh" --video none --max-ticks 1 >/dev/null 2>"$work/fourth" || status=$?
[ "$status" -eq 1 ] || fail "a start that cannot build ended with $status"
[ "$(wc -l <"$work/fourth")" -eq 1 ] || fail "a start that cannot build said: $(cat "$work/fourth")"
grep -q "$work/empty" "$work/fourth" || fail "the line does not name the build folder: $(cat "$work/fourth")"
echo "play.sh builds what playing needs, then starts quietly, also for a user who cannot build"
