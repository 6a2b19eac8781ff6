#!/usr/bin/env bash
# A game played in a real window and recorded replays exactly without one: the SDL build on its
# own Xvfb display, typed into with real X key events (xdotool, through the XTEST extension, as a
# keyboard would), then the record played headless under the virtual clock.
#
#   record_replay_test.sh GRALL DATA_DIR WINDOW_PROBE
#
# The window run, with --record, --trace and --digests:
# 1. the intro's first key ends the faces; its second comes while the walker walks in;
# 2. the title's "2" comes while its first walker walks out, so that the title reads it at the
#    start of the second walker's turn, and only there;
# 3. both players take their characters and start a two-player match, in which they walk a few
#    ways, the game is paused and goes on, and Esc ends it (status 0).
# The walks of the intro and the title take no time of the game's clock, only the refreshes the
# window shows them for: while one goes on the game's clock stands still and --digests writes no
# line, which is how the test knows a walk is on.
# Then `--video none --keys RECORD` must give the same trace, byte for byte, the same digests of
# the screen and the palette at every tick, and the same exit status.
#
# Exit status 0 when all holds, 1 with the failed check named, 77 (skipped) without Xvfb or
# xdotool. The files of a failed run are kept and their folder printed.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 GRALL DATA_DIR WINDOW_PROBE" >&2
    exit 2
fi
GRALL="$1"
DATA="$2"
PROBE="$3"

source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
skip_without_x_tools

# A tick is 55 ms, so a clock that stands this long is in a walk: a title walker's walk takes
# about 0.27 s, the intro's 0.7 s.
STANDS_MS=150
# The walks looked for: the intro's walk in and walk out, then the title's first walker's.
INTRO_WALK_IN=1
TITLE_WALK_OUT=4
# The screen's share of the arena's palette index once the match is on.
ARENA_INDEX=15

WORK="$(mktemp -d "${TMPDIR:-/tmp}/grall-record.XXXXXX")"
GAME_PID=""
PASSED=0
WALKS_MISSED=""

cleanup() {
    stop "$GAME_PID"
    stop "$XVFB_PID"
    if [ "$PASSED" = 1 ]; then
        rm -rf "$WORK"
    else
        echo "Records, traces, digests and logs: $WORK"
    fi
}
trap cleanup EXIT
trap 'echo "FAILED: interrupted"; exit 1' INT TERM HUP

fail() {
    echo "FAILED: $*"
    if [ -f "$WORK/window.keys" ]; then
        echo "Keys the game received (tick and key):"
        sed 's/^/    /' "$WORK/window.keys"
    fi
    for log in "$WORK"/*.err; do
        [ -s "$log" ] && { echo "Standard error of the game ($log):"; sed 's/^/    /' "$log"; }
    done
    exit 1
}


RECORD="$WORK/window.keys"
DIGESTS="$WORK/window.digests"

ticks_written() { if [ -f "$DIGESTS" ]; then wc -l <"$DIGESTS"; else echo 0; fi; }

# Returns once the game's clock has stood still for STANDS_MS (a walk is on), counting the walks
# from WALKS_SEEN; the clock must move again between two. Gives up after 10 s without one.
WALKS_SEEN=0
STANDING=0
wait_for_walk() {
    local wanted="$1" lines last=-1 since=0 now
    local until=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$until" ]; do
        lines=$(ticks_written)
        now=$(date +%s%N)
        if [ "$lines" != "$last" ]; then
            last=$lines
            since=$now
            STANDING=0
        elif [ "$STANDING" = 0 ] && [ $(((now - since) / 1000000)) -ge "$STANDS_MS" ]; then
            STANDING=1
            WALKS_SEEN=$((WALKS_SEEN + 1))
            step "a walk: the clock stands at tick $((lines - 1)) (walk $WALKS_SEEN)"
            [ "$WALKS_SEEN" -ge "$wanted" ] && return 0
        fi
        kill -0 "$GAME_PID" 2>/dev/null || fail "the program ended during the intro or the title"
        sleep 0.01
    done
    WALKS_MISSED="$WALKS_MISSED $wanted"
    step "no walk $wanted within 10 s: the clock never stood still (typing all the same)"
}

# The match is on once the game's own F12 screenshot is mostly arena.
wait_for_match() {
    local i n=0 shot share=0
    for ((i = 0; i < 80; i++)); do
        n=$((n + 1))
        shot="$(printf '%s/data/grall%04d.png' "$WORK" "$n")"
        timeout 10 xdotool key F12 || fail "xdotool could not press F12"
        local j
        for ((j = 0; j < 100; j++)); do
            [ -f "$shot" ] && "$PROBE" share "$shot" 0 >/dev/null 2>&1 && break
            sleep 0.05
        done
        [ -s "$shot" ] || fail "F12 wrote no screenshot $shot"
        share="$("$PROBE" share "$shot" "$ARENA_INDEX")" || fail "cannot read $shot"
        if [ "$share" -ge 70 ]; then
            step "the match is on: $share% of the screen is arena ($shot)"
            return 0
        fi
        kill -0 "$GAME_PID" 2>/dev/null || fail "the program ended before the match began"
        sleep 0.3
    done
    fail "no match screen within 30 s (last screenshot $shot: $share% arena)"
}

# --- the window run -----------------------------------------------------------------------------

start_display 1280x1024x24
[ -f "$DATA/MONKEY.SPR" ] || fail "no built data folder at $DATA (build the grall_data target)"
copy_game_data "$DATA" "$WORK/data" || fail "cannot copy $DATA"
# Items never appear: the match is the two players alone.
printf '10,1,1,1,0\r\n' >"$WORK/data/Defaults.set"

env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
    "$GRALL" --data "$WORK/data" --seed 2024 --record "$RECORD" --trace "$WORK/window.jsonl" \
    --digests "$DIGESTS" >"$WORK/window.out" 2>"$WORK/window.err" &
GAME_PID=$!
WINDOW="$(timeout 30 xdotool search --sync --onlyvisible --name '^Grall' 2>/dev/null | head -n 1)"
[ -n "$WINDOW" ] || fail "no window named Grall appeared within 30 s"
timeout 10 xdotool windowfocus --sync "$WINDOW" || fail "cannot focus the window"
step "window $WINDOW is up"

# The faces stay until a key.
sleep 0.5
type_keys x
wait_for_walk "$INTRO_WALK_IN"
type_keys x
step "the intro's second key came during its walk"
wait_for_walk "$TITLE_WALK_OUT"
type_keys 2
step "the title's 2 came during its first walker's walk out"
# Player 1 takes his character with Q, player 2 with Enter; any key then starts the match.
type_keys q Return x
wait_for_match
type_keys d
sleep 0.4
type_keys Down
sleep 0.3
type_keys s Left
sleep 0.5
timeout 10 xdotool key Pause || fail "xdotool could not press Pause"
expect_title "Grall - paused"
sleep 0.5
# Any key goes on, and types nothing.
timeout 10 xdotool key x || fail "xdotool could not press x"
# The title may still say where the last screenshot went.
expect_title_like "Grall" "Grall - screenshot saved: *"
step "the match was paused and went on"
type_keys w
sleep 0.3
type_keys Up
sleep 0.3
timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
for ((i = 0; i < 100; i++)); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$GAME_PID" 2>/dev/null && fail "the program still runs 10 s after Esc"
wait "$GAME_PID"
status=$?
GAME_PID=""
[ "$status" = 0 ] || fail "the window run ended with status $status, expected 0"
grep -q ' Esc$' "$RECORD" || fail "the game never received Esc"
step "the window run ended with status 0 after $(ticks_written) ticks; $(recorded_keys) keys recorded"

# --- the replay ---------------------------------------------------------------------------------

"$GRALL" --data "$WORK/data" --video none --keys "$RECORD" --trace "$WORK/replay.jsonl" \
    --digests "$WORK/replay.digests" >"$WORK/replay.out" 2>"$WORK/replay.err"
status=$?
[ "$status" = 0 ] || fail "the headless replay ended with status $status, expected 0"
[ -s "$WORK/window.jsonl" ] || fail "the window run wrote no trace"
# The first line that differs, cut to a readable length.
first_difference() {
    diff "$1" "$2" | head -n 4 | cut -c 1-200
}
cmp -s "$WORK/window.jsonl" "$WORK/replay.jsonl" ||
    fail "the replay's trace differs from the window run's:" \
        "$(first_difference "$WORK/window.jsonl" "$WORK/replay.jsonl")"
cmp -s "$DIGESTS" "$WORK/replay.digests" ||
    fail "the replay's digests differ from the window run's:" \
        "$(first_difference "$DIGESTS" "$WORK/replay.digests")"
step "the headless replay gives the same trace ($(wc -l <"$WORK/replay.jsonl") lines) and the" \
    "same digests at all $(ticks_written) ticks"
[ -z "$WALKS_MISSED" ] || fail "the game's clock did not stand still during walk(s)$WALKS_MISSED"

PASSED=1
echo "PASSED"
