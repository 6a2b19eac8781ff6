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
# 3. Pause stops the whole game: the window's title says "paused", the picture stands still and
#    no key comes; any key goes on, and is no key of the game's. With --pause-on-focus-loss the
#    game pauses while the window does not have the keyboard.
# 4. Closing the window ends the program with status 0.
# 5. Without a window manager, F11 makes the window cover the screen with the whole picture,
#    letterboxed, and F11 again gives it its old size and place; the window has a smallest size
#    and an icon; its size, place and full screen are remembered in window.ini for the next start,
#    and Defaults.set keeps its bytes.
#    Under a window manager (openbox, when installed) full screen goes through it, and the window
#    comes back at the place where it stood, start after start.
# 6. With an OpenGL renderer, for which SDL makes the window anew, the game runs as with any other.
# 7. A save of the options that cannot be written (a folder the player may not write) is a note
#    in the window's title and on standard error, and the game goes on.
# 8. F12 says where the screenshot went, in the title and on standard error; the pause draws
#    "paused" over the picture in the window, never in the game's screen.
# 9. A run that records nothing starts again from the intro after Esc in a match, in the same
#    window; Ctrl+Q ends it with status 0, and with --once Esc does.
# 10. On an AZERTY keyboard (Xorg with its dummy driver, which takes layouts as Xvfb does not) the
#    players' keys go by place: the key where a US keyboard has W, labelled Z, walks player 1 up,
#    the key at Q's place, labelled A, takes his character, and the title takes "2" as typed. A
#    controls.ini moves a key and its bad line is refused with the line's number; the record of
#    that run replays headless exactly.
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

source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
skip_without_x_tools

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
# The PC's typematic for a key held 2 s: the key, then repeats at 0.5 s + k x 91.7 ms, 18 keys
# (one less if a repeat falls on the release). A busy machine may hold the key a little longer:
# the most keys allowed follow from how long xdotool took, with one to spare.
HELD_KEYS_MIN=17

WORK="$(mktemp -d "${TMPDIR:-/tmp}/grall-window.XXXXXX")"
GAME_PID=""
PASSED=0

cleanup() {
    stop "$GAME_PID"
    stop "$XVFB_PID"
    stop "$XORG_PID"
    if [ "$PASSED" = 1 ]; then
        rm -rf "$WORK"
    else
        echo "Pictures, key records and logs: $WORK"
    fi
}
trap cleanup EXIT
trap 'echo "FAILED: interrupted"; exit 1' INT TERM HUP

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

# --- the game ---------------------------------------------------------------------------------

# The game's own copy of the data folder: F12 screenshots land in it. Items never appear, so the
# only things moving in the arena are the two players.
prepare_data() {
    [ -f "$DATA/MONKEY.SPR" ] || fail "no built data folder at $DATA (build the grall_data target)"
    copy_game_data "$DATA" "$WORK/data" || fail "cannot copy $DATA"
    printf '10,1,1,1,0\r\n' >"$WORK/data/Defaults.set"
}

# Starts the game and waits for its window; RECORD is the run's record of every typed key.
start_game() {
    local name="$1"
    shift
    RECORD="${RECORD_DIR:-$WORK}/$name.keys"
    local record=(--record "$RECORD")
    # NO_RECORD: a run that records nothing, which starts again when the game ends.
    [ -n "${NO_RECORD:-}" ] && record=()
    # SDL on X11, choosing its renderer itself: on Xvfb, where OpenGL is drawn by the processor,
    # the backend takes SDL's software renderer; a renderer forced from outside would not be the
    # one a player gets.
    ${RUN_AS:-} env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
        "$GRALL" --data "${GAME_DATA:-$WORK/data}" --seed 2024 "${record[@]}" "$@" \
        >"$WORK/$name.out" 2>"$WORK/$name.err" &
    GAME_PID=$!
    WINDOW="$(timeout 30 xdotool search --sync --onlyvisible --name '^Grall' 2>/dev/null |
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
        # The arena stands alone for a tick before the first frame draws the players on it.
        if [ "$share" -ge 70 ] &&
            [ "$("$PROBE" box "$SHOT" "${WALK_REGION[@]}")" != none ]; then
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
    expect_title "Grall - screenshot saved: $SHOT"
    grep -qx "grall: screenshot saved: $SHOT" "$WORK/match.err" ||
        fail "standard error does not say where the screenshot went: $(cat "$WORK/match.err")"
    step "F12: the title and standard error say where the screenshot went"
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
    local label="$1" before after typed gaps started held_ms most
    before=$(recorded_keys)
    started=$(date +%s%N)
    timeout 10 xdotool keydown d sleep 2 keyup d || fail "xdotool could not hold d"
    held_ms=$((($(date +%s%N) - started) / 1000000))
    most=$((2 + (held_ms - 500) * 10 / 917 + 1))
    # Typed keys reach the record at once; a repeat due before the release may be a pump late.
    sleep 0.5
    after=$(recorded_keys)
    typed=$((after - before))
    # Gaps between the recorded ticks: about 9 after the press, then 1 or 2 (18.2 ticks a second).
    gaps="$(tail -n "$typed" "$RECORD" | awk '{ if (NR > 1) printf "%d ", $1 - tick; tick = $1 }')"
    if [ "$typed" -lt "$HELD_KEYS_MIN" ] || [ "$typed" -gt "$most" ]; then
        fail "d held 2 s ($held_ms ms) with the desktop's repeat $label typed $typed keys," \
            "expected $HELD_KEYS_MIN to $most (tick gaps: $gaps)"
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

pausing() {
    local before first second i differing
    timeout 10 xdotool key Pause || fail "xdotool could not press Pause"
    expect_title "Grall - paused"
    before=$(recorded_keys)
    # The players' animation stands still: two pictures far apart are the same.
    screenshot
    first="$SHOT"
    sleep 0.8
    screenshot
    second="$SHOT"
    [ "$("$PROBE" differ "$first" "$second")" = 0 ] ||
        fail "the game went on while paused ($first, $second)"
    # The window shows "paused" over the picture: white letters on a black box in the middle,
    # where the game's screen is arena.
    capture
    PAUSED_PICTURE="$CAPTURED"
    differing="$("$PROBE" differ "$CAPTURED" "$second")" || fail "cannot compare $CAPTURED"
    [ "$differing" -ge 1500 ] ||
        fail "the paused window shows no banner: $differing pixels differ ($CAPTURED, $second)"
    timeout 10 xdotool key x || fail "xdotool could not press x"
    # The title may still say where the pause's screenshots went.
    expect_title_like "Grall" "Grall - screenshot saved: $WORK/data/grall*.png"
    sleep 0.3
    [ "$(recorded_keys)" = "$before" ] || fail "a key was typed during the pause or by its end"
    # A step to the left shows the match going on; a busy machine may need a while to draw it.
    timeout 10 xdotool key a || fail "xdotool could not press a"
    for ((i = 0; i < 20; i++)); do
        screenshot
        [ "$("$PROBE" differ "$second" "$SHOT")" != 0 ] && break
        sleep 0.25
    done
    [ "$i" -lt 20 ] || fail "the game did not go on after the pause ($second, $SHOT)"
    capture
    differing="$("$PROBE" differ "$CAPTURED" "$SHOT")" || fail "cannot compare $CAPTURED"
    [ "$differing" -le "$SPRITE_PIXELS" ] ||
        fail "the banner stays after the pause: $differing pixels differ ($CAPTURED, $SHOT)"
    step "Pause: the title said paused, the window showed it over the picture ($PAUSED_PICTURE)," \
        "the picture stood still, x went on and typed nothing, a moved"
}

pausing_on_focus_loss() {
    start_game focus --pause-on-focus-loss
    "$PROBE" unfocus || fail "cannot take the keyboard from the window"
    expect_title "Grall - paused"
    timeout 10 xdotool windowfocus --sync "$WINDOW" || fail "cannot give the window the keyboard"
    expect_title "Grall"
    step "--pause-on-focus-loss: paused without the keyboard, going on with it"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit focus 0
}

# GEOMETRY: the window's "X Y WIDTH HEIGHT" as X sees it.
geometry() {
    GEOMETRY="$(xdotool getwindowgeometry --shell "$WINDOW" |
        awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')"
}

expect_geometry() {
    local i
    for ((i = 0; i < 50; i++)); do
        geometry
        [ "$GEOMETRY" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the window stands at $GEOMETRY (x y width height), not at $1"
}

full_screen_and_the_window_remembered() {
    local defaults root bars
    rm -f "$WORK/data/window.ini"
    defaults="$(md5sum <"$WORK/data/Defaults.set")"
    start_game place
    expect_geometry "160 152 960 720"
    # The smallest size and the icon, as a window manager reads them.
    xprop -id "$WINDOW" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" ||
        fail "the window has no smallest size of 320x240: $(xprop -id "$WINDOW" WM_NORMAL_HINTS)"
    [ "$("$PROBE" icon "$WINDOW" "$WORK/icon.png")" = "64 64" ] || fail "the window has no icon"
    # No window manager runs: F11 makes the window itself cover the screen, and the picture
    # fills it, 1280x960 between two black bars of 32 rows.
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    expect_geometry "0 0 1280 1024"
    for ((i = 0; i < 5; i++)); do
        sleep 0.3
        root="$WORK/root$i.png"
        "$PROBE" capture root "$root" || fail "cannot take a picture of the screen"
        screenshot
        differing="$("$PROBE" differ-in "$root" "$SHOT" 0 32 1280 960)" ||
            fail "cannot compare $root"
        [ "$differing" -le "$SPRITE_PIXELS" ] && break
    done
    [ "$differing" -le "$SPRITE_PIXELS" ] ||
        fail "full screen does not show the screen: $differing pixels differ ($root, $SHOT)"
    bars=$(($("$PROBE" black "$root" 0 0 1280 32) + $("$PROBE" black "$root" 0 992 1280 32)))
    [ "$bars" = 0 ] || fail "the bars above and below the full-screen picture are not black ($root)"
    step "F11 without a window manager: the window covers the screen and shows the whole picture"
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    expect_geometry "160 152 960 720"
    # Made smaller and moved, the window is remembered so.
    xdotool windowsize "$WINDOW" 800 500
    xdotool windowmove "$WINDOW" 100 60
    expect_geometry "100 60 800 500"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit place 0
    grep -qx "width=800" "$WORK/data/window.ini" && grep -qx "x=100" "$WORK/data/window.ini" ||
        fail "window.ini does not hold the window's size and place: $(cat "$WORK/data/window.ini")"
    start_game again
    expect_geometry "100 60 800 500"
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    expect_geometry "0 0 1280 1024"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit again 0
    # Closed in full screen, it starts in full screen, and F11 gives it its remembered size.
    start_game full
    expect_geometry "0 0 1280 1024"
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    expect_geometry "100 60 800 500"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit full 0
    [ "$(md5sum <"$WORK/data/Defaults.set")" = "$defaults" ] || fail "Defaults.set changed"
    step "window.ini: the next start has the size, the place and the full screen of the last"
}

# The options answered and saved in a folder the game may not write: as root every folder can be
# written, so the game runs as nobody, where nobody can reach the program and the display.
a_failed_save_is_a_note() {
    local folder
    if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null ||
        ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$GRALL"; then
        step "a failed save: SKIPPED (needs root, setpriv and a program nobody may run)"
        return 0
    fi
    folder="$(mktemp -d /tmp/grall-readonly.XXXXXX)"
    mkdir "$folder/data" "$folder/record"
    cp "$WORK/data"/* "$folder/data/"
    chmod 644 "$folder"/data/*
    chmod 555 "$folder/data"
    chmod 777 "$folder/record"
    chmod 755 "$folder"
    GAME_DATA="$folder/data" RECORD_DIR="$folder/record" \
        RUN_AS="setpriv --reuid=nobody --regid=nogroup --clear-groups" start_game save
    # The intro's keys, "o" for the options, then the four answers.
    type_keys x
    type_keys x o
    sleep 4
    type_keys Return b s f
    expect_title "Grall - cannot write $folder/data/Defaults.set: cannot create a temporary file in $folder/data: Permission denied"
    grep -qx "grall: cannot write $folder/data/Defaults.set: .*Permission denied" "$WORK/save.err" ||
        fail "standard error does not say so: $(cat "$WORK/save.err")"
    # The game goes on: the key after the save leaves the options for the character select.
    type_keys x
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended on the failed save"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit save 0
    chmod 755 "$folder/data"
    rm -rf "$folder"
    step "a save that cannot be written: a note in the title and on standard error, the game goes on"
}

with_a_window_manager() {
    local wm first
    if ! command -v openbox >/dev/null; then
        step "with a window manager: SKIPPED (openbox is not installed)"
        return 0
    fi
    openbox >"$WORK/openbox.log" 2>&1 &
    wm=$!
    sleep 1
    rm -f "$WORK/data/window.ini"
    start_game managed
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    expect_geometry "0 0 1280 1024"
    timeout 10 xdotool key F11 || fail "xdotool could not press F11"
    sleep 0.5
    geometry
    first="$GEOMETRY"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    expect_exit managed 0
    for run in again1 again2; do
        start_game "$run"
        expect_geometry "$first"
        "$PROBE" close "$WINDOW" || fail "cannot send the close request"
        expect_exit "$run" 0
    done
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    rm -f "$WORK/data/window.ini"
    step "with openbox: full screen and back, and the window stays at $first start after start"
}

# SDL replaces the window's first X window with another as it makes an OpenGL renderer: the game
# must not take that for its window destroyed from outside.
# Under AddressSanitizer, Mesa's OpenGL driver (loaded for this run alone) keeps allocations it
# cannot name, and its JIT deadlocks the slow unwinder: neither is the game's, so this run takes the
# fast unwinder and no leak check.
opengl_window() {
    local status
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=1:detect_leaks=0" \
        SDL_RENDER_DRIVER=opengl SDL_VIDEODRIVER=x11 "$GRALL" --data "$WORK/data" --max-ticks 40 \
        >"$WORK/opengl.out" 2>"$WORK/opengl.err"
    status=$?
    [ "$status" = 3 ] && [ ! -s "$WORK/opengl.err" ] ||
        fail "with OpenGL: exit status $status, expected 3 and nothing on standard error"
    step "an OpenGL window runs to its tick limit"
}

# Types keys into a run that records nothing: the keyboard buffer holds them until the game reads.
press_keys() {
    timeout 10 xdotool key --delay 100 "$@" || fail "xdotool could not type $*"
}

# Into a match in a run that records nothing; FACES is the intro's first picture, once drawn.
into_a_match_unrecorded() {
    local i
    for ((i = 0; i < 50; i++)); do
        screenshot
        [ "$("$PROBE" share "$SHOT" 0)" -lt 100 ] && break
        sleep 0.2
    done
    FACES="$SHOT"
    press_keys x
    sleep 1
    press_keys x 2
    sleep 4
    press_keys q Return x
    wait_for_match
}

# The intro's faces again: the game's screen is the first one's.
expect_faces() {
    local i differing=64000
    for ((i = 0; i < 20; i++)); do
        screenshot
        differing="$("$PROBE" differ "$FACES" "$SHOT")" || fail "cannot compare $SHOT"
        [ "$differing" -le "$SPRITE_PIXELS" ] && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "$1: the program ended"
        sleep 0.5
    done
    fail "$1: the intro did not show again ($differing pixels differ: $FACES, $SHOT)"
}

starting_again() {
    local window="$WINDOW"
    NO_RECORD=1 start_game again-intro
    into_a_match_unrecorded
    press_keys Escape
    expect_faces "Esc in a match"
    [ "$(xdotool search --onlyvisible --name '^Grall' | head -n 1)" = "$WINDOW" ] ||
        fail "the window did not stay after Esc"
    step "Esc in a match: the intro again, in the same window"
    press_keys ctrl+q
    expect_exit again-intro 0
    NO_RECORD=1 start_game once --once
    into_a_match_unrecorded
    press_keys Escape
    expect_exit once 0
    step "--once: Esc in a match ends the program"
}

# The players' keys by place on an AZERTY keyboard, on a display that takes layouts.
keys_by_place_on_azerty() {
    local xvfb_display="$DISPLAY" symbols
    if ! start_xorg_display; then
        step "keys by place on AZERTY: SKIPPED (needs root and Xorg with xserver-xorg-video-dummy)"
        return 0
    fi
    timeout 10 setxkbmap fr || fail "setxkbmap fr failed"
    symbols="$(xkbcomp -xkb "$DISPLAY" - 2>/dev/null | grep -A2 -E 'key <AD0[12]> \{' |
        sed -n 's/.*symbols\[Group1\]= \[ *\([a-z]\),.*/\1/p' | tr -d '\n')"
    [ "$symbols" = az ] || fail "setxkbmap fr left the keys at W's and Q's places as '$symbols'"
    step "AZERTY: a at Q's place (keycode 24), z at W's (25)"
    # A key map that moves player 1's right to L, with a line it refuses.
    printf '# mine\n[player 1]\nright = L\njump = K\n' >"$WORK/data/controls.ini"
    start_game azerty --trace "$WORK/azerty.jsonl"
    type_keys x
    type_keys x
    sleep 3
    # "2" is Shift and the é key on AZERTY: the title takes the character typed.
    type_keys 2
    # Once the character select is up (keys typed before it are letters still), the key labelled
    # a, at Q's place, takes player 1's character; Enter player 2's.
    sleep 3
    type_keys a Return x
    wait_for_match
    # s is where it is on both; z is at W's place.
    type_keys s
    sleep 1
    type_keys z
    sleep 1
    type_keys l
    sleep 1
    timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
    expect_exit azerty 0
    rm "$WORK/data/controls.ini"
    [ "$(awk 'NR > 1 { print $2 }' "$RECORD" | tr '\n' ' ')" = "x x 2 q Enter x s w d Esc " ] ||
        fail "the game received $(awk 'NR > 1 { print $2 }' "$RECORD" | tr '\n' ' ')," \
            "not x x 2 q Enter x s w d Esc"
    grep -qx "grall: $WORK/data/controls.ini:4: unknown key 'jump': .*" "$WORK/azerty.err" ||
        fail "the key map's bad line was not refused: $(cat "$WORK/azerty.err")"
    # L walked player 1 right: the key map moved D there.
    grep -qE '"key":"D".*"p1":\{[^}]*"dx":1' "$WORK/azerty.jsonl" ||
        fail "L did not walk player 1 right: $(grep '"key":"D"' "$WORK/azerty.jsonl" | cut -c 1-300)"
    # The record holds the game's keys: played headless it gives the same match.
    "$GRALL" --data "$WORK/data" --video none --keys "$RECORD" --trace "$WORK/azerty-replay.jsonl" \
        >"$WORK/azerty-replay.out" 2>"$WORK/azerty-replay.err" ||
        fail "the AZERTY run's record did not replay: $(cat "$WORK/azerty-replay.err")"
    cmp -s "$WORK/azerty.jsonl" "$WORK/azerty-replay.jsonl" ||
        fail "the AZERTY run's record replays another match" \
            "($WORK/azerty.jsonl, $WORK/azerty-replay.jsonl)"
    # The frame that reads W sets player 1 walking up.
    grep -qE '"key":"W".*"p1":\{[^}]*"dy":-1' "$WORK/azerty.jsonl" ||
        fail "W's place did not walk player 1 up:" \
            "$(grep '"key":"W"' "$WORK/azerty.jsonl" | cut -c 1-300)"
    stop "$XORG_PID"
    XORG_PID=""
    DISPLAY="$xvfb_display"
    step "AZERTY: z at W's place walks player 1 up, a at Q's takes, the title takes 2 as typed;" \
        "controls.ini moved D to L and refused its bad line; the record replays headless exactly"
}

# The desktop repeats held keys fast (after 250 ms, 50 a second) so that a game following them
# would be seen at once.
start_display 1280x1024x24 r -ardelay 250 -arinterval 20
prepare_data
into_a_match
walk_player1
auto_repeat
pausing
esc_ends_the_match
pausing_on_focus_loss
closing_the_window
full_screen_and_the_window_remembered
with_a_window_manager
opengl_window
starting_again
a_failed_save_is_a_note
keys_by_place_on_azerty
PASSED=1
step "all window checks passed"
