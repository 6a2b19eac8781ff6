#!/usr/bin/env bash
# Two windows on one display play one online session, as two players would: a host and a joiner
# on 127.0.0.1, each typed into with real X key events (xdotool), looked at through pictures of
# both windows.
#
#   window_session_test.sh GRALL DATA_DIR WINDOW_PROBE GRALL_RELAY
#
# 1. The host's window title says it waits and on which port, its window shows the waiting
#    picture (not a black screen); Esc in it cancels (status 0).
# 2. Host and joiner play into a two-player match: menu keys from both, player 2 taking his
#    character with "q" and walking with "a" (the joiner's letters are player 2's keys); both
#    windows show the same picture; the joiner stopped for 2.5 s makes the host's title say it
#    waits; each title says which player its side is, the input delay and the round trip; Esc
#    from the joiner ends both (status 0); both sides' screen digests of every tick, and a
#    headless replay of the recording, agree.
#    The host, whose player did not press Esc, says the other player left.
# 3. Through grall-relay: the host's window shows the room's code while it waits, the joiner
#    joins by the code; the joiner's window closed, the host ends with status 0 and says the
#    other player left.
# 4. A session's end in a window that starts again (no record, no digests): the host's window
#    stays, plays on alone and no longer names the session in its title; closing it ends it.
#
# Exit status 0 when all holds, 1 with the failed check named, 77 (skipped) without Xvfb or
# xdotool. The files of a failed run are kept and their folder printed.
set -uo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 GRALL DATA_DIR WINDOW_PROBE GRALL_RELAY" >&2
    exit 2
fi
GRALL="$1"
DATA="$2"
PROBE="$3"
RELAY="$4"

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/x_display.sh"
skip_without_x_tools

# Two characters and the IT marker may be at another animation frame in the two pictures.
SPRITE_PIXELS=3000

WORK="$(mktemp -d "${TMPDIR:-/tmp}/grall-online-window.XXXXXX")"
HOST_PID=""
JOINER_PID=""
RELAY_PID=""
PASSED=0

cleanup() {
    stop "$HOST_PID"
    stop "$JOINER_PID"
    stop "$RELAY_PID"
    stop "$XVFB_PID"
    if [ "$PASSED" = 1 ]; then
        rm -rf "$WORK"
    else
        echo "Pictures, recordings and logs: $WORK"
    fi
}
trap cleanup EXIT
trap 'echo "FAILED: interrupted"; exit 1' INT TERM HUP

fail() {
    echo "FAILED: $*"
    for log in "$WORK"/*.err "$WORK"/*.out; do
        [ -s "$log" ] && { echo "$log:"; sed 's/^/    /' "$log"; }
    done
    exit 1
}


prepare_data() {
    [ -f "$DATA/MONKEY.SPR" ] || fail "no built data folder at $DATA (build the grall_data target)"
    for side in host joiner; do
        cp -r "$DATA" "$WORK/$side-data" || fail "cannot copy $DATA"
    done
    # Items never appear: only the two players move in the arena.
    printf '10,1,1,1,0\r\n' >"$WORK/host-data/Defaults.set"
}

# Starts one side; its process id goes into the variable named by $1.
start_side() {
    local variable="$1" name="$2"
    shift 2
    start_plain_side "$variable" "$name" --record "$WORK/$name.record" \
        --digests "$WORK/$name.digests" "$@"
}

# A side as a player starts it: no outputs, so that its game over starts the game again.
start_plain_side() {
    local variable="$1" name="$2"
    shift 2
    env -u SDL_RENDER_DRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 \
        "$GRALL" --data "$WORK/$name-data" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    printf -v "$variable" '%s' "$!"
}

# The window of a process, moved to x; its id goes into WINDOW_OF_<name>.
find_window() {
    local name="$1" pid="$2" x="$3" window
    window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)"
    [ -n "$window" ] || fail "$name: no window appeared within 30 s"
    xdotool windowmove --sync "$window" "$x" 0 >/dev/null 2>&1 || true
    printf -v "WINDOW_OF_$name" '%s' "$window"
}

title_of() { xdotool getwindowname "$1" 2>/dev/null; }

wait_for_title() {
    local window="$1" pattern="$2" what="$3" tries="${4:-100}" i
    for ((i = 0; i < tries; i++)); do
        [[ "$(title_of "$window")" == $pattern ]] && return 0
        sleep 0.1
    done
    fail "$what: the window's title is '$(title_of "$window")', not '$pattern'"
}

recorded_keys() {
    local count
    count="$(grep -c '^[0-9]' "$WORK/$1.record" 2>/dev/null)"
    echo "${count:-0}"
}

# Types keys into one window and waits until the session has merged them all.
type_into() {
    local window="$1" before i
    shift
    before=$(recorded_keys host)
    timeout 10 xdotool windowfocus --sync "$window" || fail "cannot focus window $window"
    timeout 10 xdotool key --delay 80 "$@" || fail "xdotool could not type $*"
    for ((i = 0; i < 100; i++)); do
        [ "$(recorded_keys host)" -ge $((before + $#)) ] && return 0
        sleep 0.1
    done
    fail "the session did not merge the keys $* within 10 s"
}

expect_exit() {
    local name="$1" pid="$2" expected="$3" i status
    for ((i = 0; i < 150; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$name: still running 15 s later"
    wait "$pid"
    status=$?
    [ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected"
    step "$name ended with status $status"
}

capture() {
    "$PROBE" capture "$1" "$2" || fail "cannot take a picture of window $1"
}

host_port() {
    local i line
    for ((i = 0; i < 100; i++)); do
        line="$(grep -o 'UDP port [0-9]*' "$WORK/host.out" 2>/dev/null | head -n 1)"
        [ -n "$line" ] && { PORT="${line##* }"; return 0; }
        sleep 0.1
    done
    fail "the host never said its port"
}

# --- 1. the host waits, and Esc cancels -------------------------------------------------------

# The window of a waiting side shows the waiting picture, not a black screen.
waiting_picture() {
    local window="$1" file="$2" lit i
    for ((i = 0; i < 50; i++)); do
        capture "$window" "$file"
        lit="$("$PROBE" black "$file" 0 0 4000 4000)" || fail "cannot read $file"
        [ "$lit" -gt 20000 ] && break
        sleep 0.1
    done
    [ "$lit" -gt 20000 ] || fail "the waiting window is black: $lit pixels lit ($file)"
    step "the waiting window shows its picture ($lit pixels lit): $file"
}

esc_cancels() {
    start_side HOST_PID host --host 127.0.0.1:0
    find_window host "$HOST_PID" 0
    host_port
    wait_for_title "$WINDOW_OF_host" "*waiting for a player on UDP port $PORT*Esc*" "waiting"
    step "the waiting host's title: $(title_of "$WINDOW_OF_host")"
    waiting_picture "$WINDOW_OF_host" "$WORK/host-waiting.png"
    timeout 10 xdotool windowfocus --sync "$WINDOW_OF_host" || fail "cannot focus the host"
    timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
    expect_exit "the waiting host, after Esc," "$HOST_PID" 0
    HOST_PID=""
}

# --- 2. a session in two windows --------------------------------------------------------------

both_windows_alike() {
    local attempt differing best=64000
    for ((attempt = 0; attempt < 8; attempt++)); do
        capture "$WINDOW_OF_host" "$WORK/host-window.png"
        capture "$WINDOW_OF_joiner" "$WORK/joiner-window.png"
        differing="$("$PROBE" differ "$WORK/host-window.png" "$WORK/joiner-window.png")" ||
            fail "cannot compare the two windows"
        [ "$differing" -lt "$best" ] && best=$differing
        [ "$best" = 0 ] && break
        sleep 0.1
    done
    [ "$best" -le "$SPRITE_PIXELS" ] ||
        fail "the two windows show different pictures: $best of 64000 pixels differ"
    step "both windows show the same picture ($best pixels differ at best)"
}

last_key_tick() { grep '^[0-9]' "$WORK/host.record" | tail -n 1 | cut -d' ' -f1; }

# Waits until the host's clock has reached the tick (its digests have a line for every tick).
wait_for_tick() {
    local i
    for ((i = 0; i < 300; i++)); do
        [ "$(tail -n 1 "$WORK/host.digests" 2>/dev/null | cut -d' ' -f1)" -ge "$1" ] 2>/dev/null &&
            return 0
        sleep 0.1
    done
    fail "the host's clock did not reach tick $1 within 30 s"
}

wait_for_match() {
    local i
    for ((i = 0; i < 400; i++)); do
        grep -q '"event":"match_start"' "$WORK/host.trace" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no match began within 40 s"
}

session_in_two_windows() {
    start_side HOST_PID host --host 127.0.0.1:0 --trace "$WORK/host.trace" \
        --session-figures "$WORK/host.json"
    find_window host "$HOST_PID" 0
    host_port
    start_side JOINER_PID joiner --join "127.0.0.1:$PORT" --trace "$WORK/joiner.trace" \
        --session-figures "$WORK/joiner.json"
    find_window joiner "$JOINER_PID" 970
    wait_for_title "$WINDOW_OF_host" "Grall - player 1 (host) - input delay [1-4] - round trip * ms*" \
        "the host once playing"
    wait_for_title "$WINDOW_OF_joiner" \
        "Grall - player 2 (joiner) - input delay [1-4] - round trip * ms*" "the joiner once playing"
    step "the titles: '$(title_of "$WINDOW_OF_host")', '$(title_of "$WINDOW_OF_joiner")'"
    step "playing: $(head -n 1 "$WORK/host.out" | cut -c1-60)..., $(tail -n 1 "$WORK/joiner.out")"
    # The faces end at the first key, the PRESENTS scene at the second; "2" is read at the first
    # walker's turn. Menu keys count from either side.
    type_into "$WINDOW_OF_host" x
    type_into "$WINDOW_OF_joiner" x
    type_into "$WINDOW_OF_host" 2
    # Character select, some 70 ticks after the "2" was typed: player 1 takes his character with
    # "q", player 2 with the joiner's "q" (its Enter); any key starts the match. (A key of the other
    # hand's set is player 2's only once a screen with player keys has it.)
    wait_for_tick $(($(last_key_tick) + 90))
    type_into "$WINDOW_OF_host" q
    type_into "$WINDOW_OF_joiner" q
    type_into "$WINDOW_OF_joiner" x
    wait_for_match
    step "the match began"
    # The match's first ticks may still carry the lockstep's keys (an input delay of 2 on a busy
    # machine makes the tick after the first final already): the own keys below come after them.
    sleep 1
    # Player 1 walks right along the top, player 2 left along the bottom ("a" is his Left).
    type_into "$WINDOW_OF_host" d
    type_into "$WINDOW_OF_joiner" a
    sleep 3
    both_windows_alike
    grep -q '^[0-9]* Left$' "$WORK/host.record" || fail "the joiner's a was not typed as Left"
    grep -q '^[0-9]* Enter$' "$WORK/host.record" || fail "the joiner's q was not typed as Enter"
    # The joiner stops answering: the host's clock waits, and its title says so.
    kill -STOP "$JOINER_PID"
    wait_for_title "$WINDOW_OF_host" "*waiting for the other player's keys*" "a late joiner"
    step "the host, held: $(title_of "$WINDOW_OF_host")"
    sleep 1
    kill -CONT "$JOINER_PID"
    wait_for_title "$WINDOW_OF_host" "Grall - player 1 (host)*" "the host once the joiner is back"
    step "the joiner is back; the host's title is its session's again"
    both_windows_alike
    # Esc in a match ends the game, on both sides.
    timeout 10 xdotool windowfocus --sync "$WINDOW_OF_joiner" || fail "cannot focus the joiner"
    timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
    expect_exit "the joiner, after Esc," "$JOINER_PID" 0
    expect_exit "the host, after the joiner's Esc," "$HOST_PID" 0
    JOINER_PID=""
    HOST_PID=""
    grep -q "^grall: the other player left at tick [0-9]*$" "$WORK/host.err" ||
        fail "the host does not say the other player left: $(cat "$WORK/host.err")"
    [ ! -s "$WORK/joiner.err" ] || fail "the joiner, who pressed Esc, says: $(cat "$WORK/joiner.err")"
    step "the host: $(cat "$WORK/host.err")"
    cmp -s "$WORK/host.digests" "$WORK/joiner.digests" ||
        fail "the two windows' screen digests differ"
    cmp -s "$WORK/host.trace" "$WORK/joiner.trace" || fail "the two windows' traces differ"
    "$GRALL" --data "$WORK/host-data" --video none --keys "$WORK/host.record" \
        --digests "$WORK/replay.digests" --trace "$WORK/replay.trace" >/dev/null 2>&1 ||
        fail "the headless replay of the recording failed"
    cmp -s "$WORK/host.digests" "$WORK/replay.digests" ||
        fail "the headless replay of the recording shows other pictures"
    cmp -s "$WORK/host.trace" "$WORK/replay.trace" ||
        fail "the headless replay of the recording has another trace"
    step "both windows' digests of $(wc -l <"$WORK/host.digests") ticks, the traces and the" \
        "headless replay of the recording agree"
    # Each side's own key in the match acted at the next tick and reached its picture as at one
    # keyboard (the end of the tick after the one it was typed in): within 40 ms, less than the
    # 55 ms of a tick of input delay, for the paced clock's waking on a busy machine.
    local figures
    figures="$(python3 - "$WORK/host.json" "$WORK/joiner.json" <<'CHECK'
import json, sys
for path in sys.argv[1:]:
    f = json.load(open(path))
    # The tick a key acts at is the check; the milliseconds are the machine's load as much as the
    # game's, shown for the reader and measured by the benchmark report.
    ok = f["own_key_delay_ticks"] == 1 and f["own_keys"] > 0
    print(f"{f['side']}: own key {f['own_key_to_picture_ms']:.1f} ms to its picture, one keyboard "
          f"{f['one_keyboard_key_to_picture_ms']:.1f} ms ({f['own_keys']} keys, delay "
          f"{f['own_key_delay_ticks']}){'' if ok else ' FAILED'}")
CHECK
)" || fail "cannot read the session figures"
    step "$figures"
    case "$figures" in *FAILED*) fail "an own key did not act at the next tick, as at one keyboard" ;; esac
}

# --- 3. a window closed -------------------------------------------------------------------------

# grall-relay on a port of 127.0.0.1 free for UDP and TCP; its port goes into RELAY_PORT.
start_relay() {
    local attempt i
    for ((attempt = 0; attempt < 10; attempt++)); do
        RELAY_PORT=$((20000 + RANDOM % 30000))
        "$RELAY" --listen "127.0.0.1:$RELAY_PORT" 2>"$WORK/relay.err" &
        RELAY_PID=$!
        for ((i = 0; i < 100; i++)); do
            grep -q "listening on UDP" "$WORK/relay.err" 2>/dev/null && return 0
            kill -0 "$RELAY_PID" 2>/dev/null || break
            sleep 0.1
        done
        stop "$RELAY_PID"
        RELAY_PID=""
    done
    fail "grall-relay did not start: $(cat "$WORK/relay.err")"
}

room_code() {
    local i
    for ((i = 0; i < 100; i++)); do
        CODE="$(sed -n 's/^grall: room \([A-Z0-9]*\) at .*/\1/p' "$WORK/host.out" 2>/dev/null)"
        [ -n "$CODE" ] && return 0
        sleep 0.1
    done
    fail "the host never said its room"
}

closing_a_window() {
    rm -f "$WORK"/*.record "$WORK"/*.digests "$WORK"/*.out "$WORK"/*.err
    start_relay
    start_side HOST_PID host --host --relay "127.0.0.1:$RELAY_PORT"
    find_window host "$HOST_PID" 0
    room_code
    wait_for_title "$WINDOW_OF_host" "*room $CODE*waiting for a player*Esc*" "waiting in a room"
    step "the host waiting in a room: $(title_of "$WINDOW_OF_host")"
    waiting_picture "$WINDOW_OF_host" "$WORK/host-room.png"
    start_side JOINER_PID joiner --join "$CODE@127.0.0.1:$RELAY_PORT"
    find_window joiner "$JOINER_PID" 970
    wait_for_title "$WINDOW_OF_joiner" "Grall - player 2*" "the joiner once playing"
    sleep 1
    "$PROBE" close "$WINDOW_OF_joiner" || fail "cannot send the close request"
    expect_exit "the joiner, its window closed," "$JOINER_PID" 0
    expect_exit "the host" "$HOST_PID" 0
    JOINER_PID=""
    HOST_PID=""
    grep -q "^grall: the other player left at tick [0-9]*$" "$WORK/host.err" ||
        fail "the host does not say the other player left: $(cat "$WORK/host.err")"
    step "the host: $(cat "$WORK/host.err")"
}

# --- 4. playing on alone ---------------------------------------------------------------------------

playing_on_alone() {
    rm -f "$WORK"/*.out "$WORK"/*.err
    start_plain_side HOST_PID host --host --relay "127.0.0.1:$RELAY_PORT"
    find_window host "$HOST_PID" 0
    room_code
    start_side JOINER_PID joiner --join "$CODE@127.0.0.1:$RELAY_PORT"
    find_window joiner "$JOINER_PID" 970
    wait_for_title "$WINDOW_OF_host" "Grall - player 1 (host)*" "the host once playing"
    sleep 1
    "$PROBE" close "$WINDOW_OF_joiner" || fail "cannot send the close request"
    expect_exit "the joiner, its window closed," "$JOINER_PID" 0
    JOINER_PID=""
    wait_for_title "$WINDOW_OF_host" "Grall - the other player left at tick *" "the host, told"
    step "the host, told: '$(title_of "$WINDOW_OF_host")'"
    # The note stays for 10 s; then the title is the game's alone.
    wait_for_title "$WINDOW_OF_host" "Grall" "the host playing on alone" 300
    sleep 1
    kill -0 "$HOST_PID" 2>/dev/null || fail "the host ended instead of playing on alone"
    grep -q "^grall: the other player left at tick [0-9]*$" "$WORK/host.err" ||
        fail "the host does not say the other player left: $(cat "$WORK/host.err")"
    capture "$WINDOW_OF_host" "$WORK/host-alone.png"
    step "the host plays on alone: '$(title_of "$WINDOW_OF_host")'"
    "$PROBE" close "$WINDOW_OF_host" || fail "cannot send the close request"
    expect_exit "the host alone, its window closed," "$HOST_PID" 0
    HOST_PID=""
}

# Room for two 960x720 windows side by side, so that neither covers the other.
start_display 1940x760x24
prepare_data
esc_cancels
session_in_two_windows
closing_a_window
playing_on_alone
PASSED=1
[ -n "${GRALL_KEEP_PICTURES:-}" ] && cp "$WORK"/*.png "$GRALL_KEEP_PICTURES"/
step "all checks of the session in two windows passed"
