#!/bin/sh
# Takes the pictures in this folder headless, from the golden replays' key scripts and settings,
# with the sheets the build made: docs/screens/take_screenshots.sh [BUILD_FOLDER]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
replays=$here/../../tests/replays
build=$(cd "${1:-build}" && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$build"/data/*.[Ss][Pp][Rr] "$data"/

# shoot REPLAY TICK=PICTURE...
shoot() {
    replay=$replays/$1
    shift
    cp "$replay/Defaults.set" "$data/Defaults.set"
    # A screenshot never replaces a file: the old pictures go first.
    for shot in "$@"; do rm -f "$here/${shot#*=}"; done
    set -- $(for shot in "$@"; do echo "--screenshot ${shot%%=*}=$here/${shot#*=}"; done)
    "$build/grall" --data "$data" --video none --keys "$replay/keys" \
        --max-ticks "$(cat "$replay/max-ticks")" "$@" || [ $? -eq 3 ]
}

shoot intro 8=intro_faces.png 40=intro_presents.png 85=intro_bigshit.png
shoot title 96=title.png 456=title_walk.png 766=title_bigshit.png
shoot select 71=select_cursors.png 77=select_chosen.png 86=select_final.png
shoot options 80=options.png
shoot two-players 120=match.png 325=result_two_players.png
shoot champion 100=match_one_player.png 365=result_champion.png
shoot lose 2265=result_computer.png 2280=result_lose.png
