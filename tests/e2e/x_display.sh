# What the tests in real windows share: their own Xvfb display, stopping a process for good, timed
# steps, typing into the game's window and reading its title. Sourced by a test that defines WORK
# (its folder) and fail (its way to give up); the game's window is WINDOW, its --record RECORD.

# Exit status 77 (skipped) without Xvfb or xdotool.
skip_without_x_tools() {
    local tool
    for tool in Xvfb xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (./test.sh installs xvfb and xdotool)"
            exit 77
        fi
    done
}

STARTED_AT=$SECONDS
step() { echo "[$((SECONDS - STARTED_AT)) s] $*"; }

# Ends process $1 (a stopped one too), by force after 5 s.
stop() {
    local pid="$1" i
    [ -n "$pid" ] || return 0
    kill -CONT "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHTxDEPTH) and any further Xvfb arguments, and
# exports its DISPLAY; XVFB_PID is its process. -displayfd: Xvfb takes the first free display
# number itself and writes it when it accepts connections, so parallel runs never share or race
# for one.
XVFB_PID=""
start_display() {
    local screen="$1" i
    shift
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$WORK/display" \
        >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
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

# A data folder of the test's own at $2, made clean from the built one at $1: the sprite sheets and
# Defaults.set alone, whatever a player left beside them (F12's screenshots, window.ini,
# controls.ini), so that the test's own screenshots are numbered from 1 and its keys are the
# defaults.
copy_game_data() {
    local from="$1" to="$2" file
    mkdir -p "$to" || return 1
    for file in "$from"/*; do
        case "${file,,}" in
        *.spr | */defaults.set) cp "$file" "$to/" || return 1 ;;
        esac
    done
}

# Starts Xorg with its dummy video driver and no input devices of its own (keys come through
# XTEST), as a second display beside Xvfb: Xvfb keeps its US keymap whatever setxkbmap says, this
# server takes other layouts. Exports its DISPLAY; XORG_PID is its process. Returns 1 when Xorg or
# its dummy driver is not installed, or the test does not run as root (Debian's Xorg wrapper lets
# only a console's user start the server).
XORG_PID=""
start_xorg_display() {
    local i
    [ "$(id -u)" = 0 ] || return 1
    command -v Xorg >/dev/null && command -v setxkbmap >/dev/null || return 1
    ls /usr/lib/xorg/modules/drivers/dummy_drv.so >/dev/null 2>&1 || return 1
    mkdir -p "$WORK/xorg.d"
    cat >"$WORK/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 32768
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 1280 1024
    EndSubSection
EndSection
CONF
    Xorg -config "$WORK/xorg.conf" -configdir "$WORK/xorg.d" -logfile "$WORK/xorg.log" \
        -displayfd 3 -noreset -nolisten tcp 3>"$WORK/xorg-display" >"$WORK/xorg.out" 2>&1 &
    XORG_PID=$!
    for ((i = 0; i < 150; i++)); do
        [ -s "$WORK/xorg-display" ] && break
        kill -0 "$XORG_PID" 2>/dev/null || fail "Xorg did not start: $(tail -n 5 "$WORK/xorg.out")"
        sleep 0.1
    done
    [ -s "$WORK/xorg-display" ] || fail "Xorg gave no display number within 15 s"
    DISPLAY=":$(head -n 1 "$WORK/xorg-display")"
    export DISPLAY
    step "Xorg (dummy driver) on display $DISPLAY"
}

# The keys in the game's record so far.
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

# Returns once the window's title matches one of the patterns given, within 5 s.
expect_title_like() {
    local i title="" pattern
    for ((i = 0; i < 50; i++)); do
        title="$(xdotool getwindowname "$WINDOW" 2>/dev/null)"
        for pattern in "$@"; do
            # shellcheck disable=SC2053
            [[ "$title" == $pattern ]] && return 0
        done
        sleep 0.1
    done
    fail "the window's title is '$title', not one of: $*"
}

# Returns once the window's title is $1, within 5 s.
expect_title() {
    local i title=""
    for ((i = 0; i < 50; i++)); do
        title="$(xdotool getwindowname "$WINDOW" 2>/dev/null)"
        [ "$title" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the window's title is '$title', not '$1'"
}
