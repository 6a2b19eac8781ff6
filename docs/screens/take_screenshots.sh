#!/bin/sh
# Takes the pictures in this folder headless, from the key scripts beside them, with the sheets
# the build made: docs/screens/take_screenshots.sh [BUILD_FOLDER]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$build"/data/*.[Ss][Pp][Rr] "$data"/

# shoot KEYS SETTINGS MAX_TICKS TICK=PICTURE...
shoot() {
    keys=$1 settings=$2 maxTicks=$3
    shift 3
    printf '%s\r\n' "$settings" >"$data/Defaults.set"
    set -- $(for shot in "$@"; do echo "--screenshot ${shot%%=*}=$here/${shot#*=}"; done)
    "$build/grall" --data "$data" --video none --keys "$here/$keys" --max-ticks "$maxTicks" "$@" ||
        [ $? -eq 3 ]
}

# Quick matches: five points, scores as numbers, no items, no specials.
quick=5,0,1,0,0
shoot intro.keys 10,1,75,1,0 100 8=intro_faces.png 40=intro_presents.png 85=intro_bigshit.png
shoot title.keys 10,1,75,1,0 800 96=title.png 456=title_walk.png 766=title_bigshit.png
shoot select.keys 10,1,75,1,0 90 71=select_cursors.png 77=select_chosen.png 86=select_final.png
shoot options.keys 10,1,75,1,0 90 80=options.png
shoot two_players.keys $quick 400 120=match.png 325=result_two_players.png
shoot champion.keys $quick 400 100=match_one_player.png 365=result_champion.png
shoot lose.keys $quick 2300 2265=result_computer.png 2280=result_lose.png
