#!/usr/bin/env bash
# End to end in a real window: the SDL build on its own Xvfb display, typed into with real X key
# events (xdotool, through the XTEST extension, as a keyboard would), looked at through pictures
# of the window and the game's own F12 screenshots.
#
#   window_test.sh GRALL DATA_DIR WINDOW_PROBE
#
# 1. Intro, title and character select into a two-player match; "D" walks player 1 to the right
#    wall; the window shows the game's screen; Esc ends the program with status 0.
# 2. Held for 2 s, a key types as the PC's keyboard does (first repeat after 500 ms, then 10.9 a
#    second: 18 keys), whether the desktop repeats keys itself (here at 50 a second) or not.
# 3. Closing the window ends the program with status 0.
#
# Exit status 0 when all holds, 1 with the failed check named, 77 (skipped) without Xvfb or
# xdotool. Pictures, key records and logs of a failed run are kept and their folder printed.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 GRALL DATA_DIR WINDOW_PROBE" >&2
    exit 2
fi
GRALL="$1"
DATA="$2"
PROBE="$3"

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (./test.sh installs xvfb and xdotool)"
        exit 77
    fi
done

# Screen pixels: player 1 starts in the top left corner (12, 12), a 30x30 box; a walk to the right
# stops at x = 278. Rows 14..41 and columns 13..307 are the arena along that walk, below the
# names and inside the wall; the arena is filled with palette index 15.
WALK_REGION=(13 14 307 41)
ARENA_INDEX=15
START_X_AT_MOST=20
WALL_X_AT_LEAST=270
# The window is compared with the screen it shows; only the animated sprites (two 30x30
# characters and the IT marker) may change between the two pictures.
SPRITE_PIXELS=1900
# The PC's typematic for a key held 2 s: the key, then repeats at 0.5 s + k x 91.7 ms.
HELD_KEYS_MIN=17
HELD_KEYS_MAX=20

WORK="$(mktemp -d "${TMPDIR:-/tmp}/grall-window.XXXXXX")"
XVFB_PID=""
GAME_PID=""
PASSED=0
STARTED_AT=$SECONDS

stop() {
    local pid="$1" i
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop "$GAME_PID"
    stop "$XVFB_PID"
    if [ "$PASSED" = 1 ]; then
        rm -rf "$WORK"
    else
        echo "Pictures, key records and logs: $WORK"
    fi
}
trap cleanup EXIT
trap 'echo "FAILED: interrupted"; exit 1' INT TERM HUP

step() { echo "[$((SECONDS - STARTED_AT)) s] $*"; }

fail() {
    echo "FAILED: $*"
    if [ -n "${RECORD:-}" ] && [ -f "$RECORD" ]; then
        echo "Keys the game received ($RECORD, tick and key):"
        sed 's/^/    /' "$RECORD"
    fi
    for log in "$WORK"/*.err; do
        [ -s "$log" ] && { echo "Standard error of the game ($log):"; sed 's/^/    /' "$log"; }
    done
    exit 1
}

# --- the display ------------------------------------------------------------------------------

start_display() {
    # -displayfd: Xvfb takes the first free display number itself and writes it when it accepts
    # connections, so parallel runs never share or race for one. The desktop repeats held keys
    # fast (after 250 ms, 50 a second) so that a game following them would be seen at once.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset r -ardelay 250 \
        -arinterval 20 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for ((i = 0; i < 150; i++)); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb gave no display number within 15 s"
    DISPLAY=":$(head -n 1 "$WORK/display")"
    export DISPLAY
    step "Xvfb on display $DISPLAY"
}

# --- the game ---------------------------------------------------------------------------------

# The game's own copy of the data folder: F12 screenshots land in it. Items never appear, so the
# only things moving in the arena are the two players.
prepare_data() {
    [ -f "$DATA/MONKEY.SPR" ] || fail "no built data folder at $DATA (build the grall_data target)"
    cp -r "$DATA" "$WORK/data" || fail "cannot copy $DATA"
    printf '10,1,1,1,0\r\n' >"$WORK/data/Defaults.set"
}

# Starts the game and waits for its window; RECORD is the run's record of every typed key.
start_game() {
    local name="$1"
    RECORD="$WORK/$name.keys"
    # SDL on X11, choosing its renderer itself: on Xvfb, where OpenGL is drawn by the processor,
    # the backend takes SDL's software renderer; a renderer forced from outside would not be the
    # one a player gets.
    env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
        "$GRALL" --data "$WORK/data" --seed 2024 --record "$RECORD" \
        >"$WORK/$name.out" 2>"$WORK/$name.err" &
    GAME_PID=$!
    WINDOW="$(timeout 30 xdotool search --sync --onlyvisible --name '^Grall$' 2>/dev/null |
        head -n 1)"
    [ -n "$WINDOW" ] || fail "$name: no window named Grall appeared within 30 s"
    # No window manager gives the window the keyboard: the test does.
    timeout 10 xdotool windowfocus --sync "$WINDOW" || fail "$name: cannot focus the window"
    timeout 10 xdotool mousemove --window "$WINDOW" 480 360
    step "$name: window $WINDOW is up"
}

# Waits for the game to end by itself and checks its exit status.
expect_exit() {
    local name="$1" expected="$2" i status
    for ((i = 0; i < 150; i++)); do
        kill -0 "$GAME_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$GAME_PID" 2>/dev/null && fail "$name: the program still runs 15 s later"
    wait "$GAME_PID"
    status=$?
    GAME_PID=""
    [ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected"
    step "$name: the program ended with status $status"
}

recorded_keys() { tail -n +2 "$RECORD" 2>/dev/null | wc -l; }

# Types keys (X keysym names) and waits until the game has them all in its record.
type_keys() {
    local before i
    before=$(recorded_keys)
    timeout 10 xdotool key --delay 60 "$@" || fail "xdotool could not type $*"
    for ((i = 0; i < 100; i++)); do
        [ "$(recorded_keys)" -ge $((before + $#)) ] && return 0
        sleep 0.1
    done
    fail "the game did not receive the keys $* within 10 s"
}

# --- pictures ---------------------------------------------------------------------------------
# These set SHOT, CAPTURED and PLAYER1_X rather than print, so that fail() ends the test itself,
# not only a subshell.

SHOTS=0
# F12: the game writes its 320x200 screen, palette indices, as the next grallNNNN.png of the data
# folder; SHOT is that file once it can be read whole.
screenshot() {
    local i
    SHOTS=$((SHOTS + 1))
    SHOT="$(printf '%s/data/grall%04d.png' "$WORK" "$SHOTS")"
    timeout 10 xdotool key F12 || fail "xdotool could not press F12"
    for ((i = 0; i < 100; i++)); do
        [ -f "$SHOT" ] && "$PROBE" share "$SHOT" 0 >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "F12 wrote no screenshot $SHOT within 10 s"
}

CAPTURES=0
# CAPTURED: a picture of the window itself, as an X client sees it.
capture() {
    CAPTURES=$((CAPTURES + 1))
    CAPTURED="$(printf '%s/window%02d.png' "$WORK" "$CAPTURES")"
    "$PROBE" capture "$WINDOW" "$CAPTURED" || fail "cannot take a picture of the window"
}

# PLAYER1_X: player 1's left edge in a picture, the left of what stands out from the arena along
# the walk.
player1_x() {
    local found
    found="$("$PROBE" box "$1" "${WALK_REGION[@]}")" || fail "cannot measure $1"
    [ "$found" != none ] || fail "player 1 is not in the top row of the arena in $1"
    PLAYER1_X="${found%% *}"
}

wait_for_match() {
    local i share=0
    for ((i = 0; i < 80; i++)); do
        screenshot
        share="$("$PROBE" share "$SHOT" "$ARENA_INDEX")" || fail "cannot read $SHOT"
        if [ "$share" -ge 70 ]; then
            step "match: $share% of the screen is arena ($SHOT)"
            return 0
        fi
        kill -0 "$GAME_PID" 2>/dev/null || fail "the program ended before the match began"
        sleep 0.5
    done
    fail "no match screen within 40 s (last screenshot $SHOT: $share% arena)"
}

# The window shows the screen: a picture of the window, then at once the game's own screenshot,
# agree in every screen pixel but where a sprite's animation moved on between the two.
expect_window_shows_screen() {
    local attempt differing best=64000
    for ((attempt = 0; attempt < 5; attempt++)); do
        capture
        screenshot
        differing="$("$PROBE" differ "$CAPTURED" "$SHOT")" || fail "cannot compare $CAPTURED"
        [ "$differing" -lt "$best" ] && best=$differing
        [ "$best" = 0 ] && break
    done
    [ "$best" -le "$SPRITE_PIXELS" ] ||
        fail "the window does not show the screen: $best of 64000 pixels differ" \
            "($CAPTURED, $SHOT)"
    step "the window shows the game's screen ($best pixels differ at best)"
}

# --- the checks -------------------------------------------------------------------------------

into_a_match() {
    start_game match
    # Any key ends the faces; the PRESENTS scene walks and stands for a few seconds and then
    # reads the second key, which waits in the keyboard buffer until then. "2" is read when the
    # title's first character begins its turn. In the character select player 1 takes his
    # character with "Q", player 2 with Enter, and any key then starts the match.
    type_keys x
    step "match: the intro has its first key"
    type_keys x 2
    type_keys q Return x
    wait_for_match
}

walk_player1() {
    local start walked last i
    screenshot
    player1_x "$SHOT"
    start=$PLAYER1_X
    [ "$start" -le "$START_X_AT_MOST" ] ||
        fail "player 1 does not start at the left: x $start in $SHOT"
    capture
    player1_x "$CAPTURED"
    [ "$PLAYER1_X" -le "$START_X_AT_MOST" ] ||
        fail "the window shows player 1 at x $PLAYER1_X, not at the left ($CAPTURED)"
    expect_window_shows_screen
    type_keys d
    # The window's pictures, a few a second, follow the walk to the wall.
    walked="$start"
    last="$start"
    for ((i = 0; i < 50; i++)); do
        capture
        player1_x "$CAPTURED"
        [ "$PLAYER1_X" -ge "$last" ] ||
            fail "player 1 walked back: x $last, then $PLAYER1_X ($CAPTURED)"
        walked="$walked $PLAYER1_X"
        last=$PLAYER1_X
        [ "$last" -ge "$WALL_X_AT_LEAST" ] && break
        sleep 0.2
    done
    [ "$last" -ge "$WALL_X_AT_LEAST" ] ||
        fail "player 1 did not reach the right wall within 10 s: x $walked"
    step "D walks player 1 right, window pictures: x $walked"
    screenshot
    player1_x "$SHOT"
    [ "$PLAYER1_X" -ge "$WALL_X_AT_LEAST" ] ||
        fail "the screenshot shows player 1 at x $PLAYER1_X, not at the wall ($SHOT)"
    step "screenshots: player 1 at x $start before, at x $PLAYER1_X after"
}

# Holds "d" for 2 s in one xdotool run (no process start between the press and the release) and
# counts the keys the game typed.
hold_d() {
    local label="$1" before after typed gaps
    before=$(recorded_keys)
    timeout 10 xdotool keydown d sleep 2 keyup d || fail "xdotool could not hold d"
    # Typed keys reach the record at once; a repeat due before the release may be a pump late.
    sleep 0.5
    after=$(recorded_keys)
    typed=$((after - before))
    # Gaps between the recorded ticks: about 9 after the press, then 1 or 2 (18.2 ticks a second).
    gaps="$(tail -n "$typed" "$RECORD" | awk '{ if (NR > 1) printf "%d ", $1 - tick; tick = $1 }')"
    if [ "$typed" -lt "$HELD_KEYS_MIN" ] || [ "$typed" -gt "$HELD_KEYS_MAX" ]; then
        fail "d held 2 s with the desktop's repeat $label typed $typed keys, expected" \
            "$HELD_KEYS_MIN to $HELD_KEYS_MAX (tick gaps: $gaps)"
    fi
    tail -n "$typed" "$RECORD" | grep -qv ' d$' && fail "holding d typed other keys too"
    step "d held 2 s, desktop repeat $label: $typed keys (tick gaps: $gaps)"
}

auto_repeat() {
    local state
    state="$("$PROBE" autorepeat on)" || fail "cannot switch the desktop's key repeat on"
    [ "$state" = on ] || fail "the desktop's key repeat stays $state"
    hold_d on
    state="$("$PROBE" autorepeat off)" || fail "cannot switch the desktop's key repeat off"
    [ "$state" = off ] || fail "the desktop's key repeat stays $state"
    hold_d off
    "$PROBE" autorepeat on >/dev/null
}

esc_ends_the_match() {
    timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
    expect_exit match 0
    grep -q ' Esc$' "$RECORD" || fail "the game never received Esc"
}

closing_the_window() {
    start_game close
    # The game answers F12 with its screen: it is running its loop when the request comes.
    screenshot
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    step "close: WM_DELETE_WINDOW sent"
    expect_exit close 0
}

start_display
prepare_data
into_a_match
walk_player1
auto_repeat
esc_ends_the_match
closing_the_window
PASSED=1
step "all window checks passed"
