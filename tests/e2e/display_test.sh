#!/usr/bin/env bash
# The window's display, missing or gone: the SDL build on Xvfb displays of its own.
#
#   display_test.sh GRALL DATA_DIR [TRIALS]
#
# 1. With no display (DISPLAY unset, or naming a display that does not exist) the game ends at
#    once with status 1 and one line that suggests --video none.
# 2. The X server killed (SIGTERM, then SIGKILL) during the title and during a match, TRIALS times
#    each (default 10): the game is gone within a second, with status 1 and the one line
#    "grall: the display connection was lost".
# 3. The window destroyed by another client (xdotool windowclose) during the title and during a
#    match: gone within a second, status 1, the one line "grall: the window was destroyed by
#    another program".
# 4. The X server killed while the game opens its window, at moments 5 ms apart from its start,
#    one after the other: gone within a second, status 1, the one line of the lost display (or,
#    killed before the game reached it, of the display that cannot be opened). Before, a loss in
#    the 60 ms or so before the window was shown ended with Xlib's own message instead.
#
# Exit status 0 when all holds, 1 with the failed trials named, 77 (skipped) without Xvfb or
# xdotool. The logs of failed trials are kept and their folder printed.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 GRALL DATA_DIR [TRIALS]" >&2
    exit 2
fi
GRALL="$1"
DATA="$2"
TRIALS="${3:-10}"
# Trials run side by side, each on a display of its own.
PARALLEL=8

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (./test.sh installs xvfb and xdotool)"
        exit 77
    fi
done

LOST="grall: the display connection was lost"
DESTROYED="grall: the window was destroyed by another program"
# The intro's two keys and, for a match, a two-player game: the title is on from about tick 66,
# the match from about tick 80.
TITLE_KEYS=$'seed 1\n0 x y\n'
MATCH_KEYS=$'seed 1\n0 x y 2\n70 q\n71 Enter\n75 Space\n80 Up\n110 Left\n'
TITLE_TICK=75
MATCH_TICK=100

WORK="$(mktemp -d "${TMPDIR:-/tmp}/grall-display.XXXXXX")"
FAILED=0
STARTED_AT=$SECONDS

cleanup() {
    jobs -p | xargs -r kill 2>/dev/null
    if [ "$FAILED" = 0 ]; then
        rm -rf "$WORK"
    else
        echo "Logs of the failed trials: $WORK"
    fi
}
trap cleanup EXIT
trap 'echo "FAILED: interrupted"; exit 1' INT TERM HUP

step() { echo "[$((SECONDS - STARTED_AT)) s] $*"; }

[ -f "$DATA/MONKEY.SPR" ] || { echo "FAILED: no built data folder at $DATA"; exit 1; }
cp -r "$DATA" "$WORK/data" || exit 1
printf '5,1,1,1,0\r\n' >"$WORK/data/Defaults.set"
printf '%s' "$TITLE_KEYS" >"$WORK/title.keys"
printf '%s' "$MATCH_KEYS" >"$WORK/match.keys"

lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# Waits up to a second for PID to end; its status in ENDED, or "running".
wait_gone() {
    local pid="$1" i
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    if kill -0 "$pid" 2>/dev/null; then
        ENDED=running
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    wait "$pid"
    ENDED=$?
}

# A trial's own X server, in its folder $1: TRIAL_XVFB its process, TRIAL_DISPLAY its display.
# False, with the reason in the folder, when it did not start.
trial_display() {
    local dir="$1" i
    mkdir -p "$dir"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    TRIAL_XVFB=$!
    for ((i = 0; i < 150; i++)); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        echo "Xvfb did not start" >"$dir/why"
        kill -9 "$TRIAL_XVFB"
        return 1
    fi
    TRIAL_DISPLAY=":$(head -n 1 "$dir/display")"
}

# One trial in its own folder: HOW is TERM, KILL (the server) or windowclose, WHEN title or match.
# Prints nothing and leaves "ok" in the folder when the game ended as it should.
trial() {
    local how="$1" when="$2" dir="$3" xvfb game window tick i expected
    trial_display "$dir" || return
    xvfb=$TRIAL_XVFB
    local display="$TRIAL_DISPLAY"
    tick=$TITLE_TICK
    [ "$when" = match ] && tick=$MATCH_TICK
    env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY DISPLAY="$display" SDL_VIDEODRIVER=x11 \
        "$GRALL" --data "$WORK/data" --keys "$WORK/$when.keys" --digests "$dir/digests" \
        --trace "$dir/trace" >"$dir/out" 2>"$dir/err" &
    game=$!
    # The digests have a line a tick: the game is at its tick once they have that many.
    for ((i = 0; i < 300; i++)); do
        [ "$(lines "$dir/digests")" -gt "$tick" ] && break
        kill -0 "$game" 2>/dev/null || break
        sleep 0.05
    done
    if [ "$(lines "$dir/digests")" -le "$tick" ]; then
        echo "the game did not reach tick $tick" >"$dir/why"
        kill -9 "$game" "$xvfb" 2>/dev/null
        return
    fi
    if [ "$when" = match ] && ! grep -q '"event":"frame"' "$dir/trace"; then
        echo "no match by tick $tick" >"$dir/why"
        kill -9 "$game" "$xvfb" 2>/dev/null
        return
    fi
    if [ "$how" = windowclose ]; then
        expected="$DESTROYED"
        window="$(DISPLAY="$display" timeout 5 xdotool search --onlyvisible --name '^Grall$' |
            head -n 1)"
        DISPLAY="$display" xdotool windowclose "$window" 2>>"$dir/xdotool.err"
    else
        expected="$LOST"
        kill "-$how" "$xvfb"
    fi
    wait_gone "$game"
    kill -9 "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    if [ "$ENDED" = running ]; then
        echo "still running a second later" >"$dir/why"
    elif [ "$ENDED" != 1 ]; then
        echo "exit status $ENDED" >"$dir/why"
    elif [ "$(cat "$dir/err")" != "$expected" ]; then
        echo "standard error is not the one line '$expected'" >"$dir/why"
    else
        touch "$dir/ok"
    fi
}

# The X server killed DELAY seconds after the game starts, while it opens its window; alone, so
# that the moments fall where they are meant to.
opening_trial() {
    local delay="$1" dir="$2" xvfb game i
    trial_display "$dir" || return
    xvfb=$TRIAL_XVFB
    env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY DISPLAY="$TRIAL_DISPLAY" \
        SDL_VIDEODRIVER=x11 "$GRALL" --data "$WORK/data" --keys "$WORK/title.keys" \
        >"$dir/out" 2>"$dir/err" &
    game=$!
    sleep "$delay"
    kill -KILL "$xvfb"
    wait_gone "$game"
    wait "$xvfb" 2>/dev/null
    if [ "$ENDED" = running ]; then
        echo "still running a second later" >"$dir/why"
    elif [ "$ENDED" != 1 ]; then
        echo "exit status $ENDED" >"$dir/why"
    elif [ "$(cat "$dir/err")" != "$LOST" ] &&
        [[ "$(cat "$dir/err")" != "grall: cannot open a window: "*"--video none"* ]]; then
        echo "standard error is not the one line of a lost display" >"$dir/why"
    else
        touch "$dir/ok"
    fi
}

no_display() {
    local name="$1" status err
    shift
    err="$("$@" "$GRALL" --data "$WORK/data" --max-ticks 100 2>&1 >/dev/null)"
    status=$?
    if [ "$status" != 1 ] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ] ||
        [[ "$err" != "grall: cannot open a window: "*"--video none"* ]]; then
        echo "FAILED: $name: status $status, standard error:"
        printf '%s\n' "$err" | sed 's/^/    /'
        FAILED=1
        return
    fi
    step "$name: status 1, $err"
}

no_display "no DISPLAY" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER
# A display number no server has: the first above those in use.
unused=99
while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do
    unused=$((unused + 1))
done
no_display "DISPLAY=:$unused, no such display" env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    DISPLAY=":$unused"

# BAD: how many of the trials whose folders are given failed, each printed with its folder's name.
count_failed() {
    local dir
    BAD=0
    for dir in "$@"; do
        [ -e "$dir/ok" ] && continue
        BAD=$((BAD + 1))
        echo "FAILED: trial ${dir##*/}: $(cat "$dir/why" 2>/dev/null)"
        sed 's/^/    /' "$dir/err" 2>/dev/null
    done
    [ "$BAD" = 0 ] || FAILED=1
}

for how in TERM KILL windowclose; do
    for when in title match; do
        for ((n = 1; n <= TRIALS; n++)); do
            # The shell's own notes of killed servers stay out of the output.
            trial "$how" "$when" "$WORK/$how-$when-$n" 2>/dev/null &
            while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do sleep 0.1; done
        done
        wait
        count_failed "$WORK/$how-$when-"*
        step "$how during the $when: $((TRIALS - BAD)) of $TRIALS ended within a second with" \
            "status 1 and the one line"
    done
done

OPENING_TRIALS=30
for ((n = 0; n < OPENING_TRIALS; n++)); do
    opening_trial "0.$(printf '%03d' $((n * 5)))" "$WORK/killed-$((n * 5))-ms-into-the-opening" \
        2>/dev/null
done
count_failed "$WORK/"killed-*-ms-into-the-opening
step "killed while the window opens: $((OPENING_TRIALS - BAD)) of $OPENING_TRIALS ended within a second with status 1" \
    "and the one line"

[ "$FAILED" = 0 ] && step "all display checks passed"
exit "$FAILED"
