#!/usr/bin/env bash
# The installed layout: cmake --install into a temporary DESTDIR puts every file in its place, the
# desktop entry, metainfo and man page are valid, and the installed game runs without --data,
# reading the installed sheets and keeping the player's files in the player's own folder.
# install_test.sh BUILD SOURCE APP_ID. Skips (77) without desktop-file-validate or appstreamcli.
set -euo pipefail
BUILD=$1 SOURCE=$2 APP_ID=$3
for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$BUILD" --prefix /usr >/dev/null
prefix="$work/root/usr"
share="$prefix/share"

# The program and the data: every sheet the build makes, and the default settings line.
[ -x "$prefix/bin/grall" ] || fail "no executable bin/grall"
built=$(cd "$BUILD/data" && ls | grep -i '\.spr$' | sort)
installed=$(cd "$share/grall" && ls | grep -v '^Defaults\.set$' | sort)
[ "$built" = "$installed" ] || fail "share/grall holds other files than the build's sheets: $installed"
[ "$(echo "$installed" | wc -l)" -eq 45 ] || fail "not 45 sheets in share/grall"
printf '10,1,75,1,0\r\n' | cmp -s - "$share/grall/Defaults.set" || fail "share/grall/Defaults.set is not the default line"

# The desktop entry, its icon at every size, the metainfo naming both.
desktop="$share/applications/$APP_ID.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx 'Exec=grall' "$desktop" || fail "the desktop entry does not start grall"
grep -qx "Icon=$APP_ID" "$desktop" || fail "the desktop entry's icon is not $APP_ID"
for size in 16 32 48 64 128 256; do
    icon="$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$icon: $(file "$icon")"
done
metainfo="$share/metainfo/$APP_ID.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" || fail "the metainfo does not name the desktop entry"
version=$("$prefix/bin/grall" --version | sed 's/^grall \([^ ]*\).*/\1/')
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no screenshot"

# The man page: no warnings from man, and every option of grall --help in it.
manpage="$share/man/man6/grall.6.gz"
[ -f "$manpage" ] || fail "no man page $manpage"
warnings=$(MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
text=$(MANWIDTH=200 man -l "$manpage" 2>/dev/null | col -b)
for option in $("$prefix/bin/grall" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "the man page lacks $option"
done
echo "$text" | grep -q "grall $version" || fail "the man page is not of version $version"
# The relay: in sbin/, its man page without warnings naming every option, its service.
[ -x "$prefix/sbin/grall-relay" ] || fail "no executable sbin/grall-relay"
relaypage="$share/man/man8/grall-relay.8.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$relaypage" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "relay man page warnings: $warnings"
relaytext=$(MANWIDTH=200 man -l "$relaypage" 2>/dev/null | col -b)
for option in $("$prefix/sbin/grall-relay" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$relaytext" || fail "the relay's man page lacks $option"
done
grep -qx 'ExecStart=grall-relay' "$prefix/lib/systemd/system/grall-relay.service" || fail "no relay service"
for file in copyright changelog.Debian.gz; do
    [ -f "$share/doc/grall/$file" ] || fail "no share/doc/grall/$file"
done

# The installed game without --data: the player's own folder made on the first start with the
# default copied in; the options the player saves go there, never into share/grall.
own="$work/xdg/grall"
status=0
XDG_DATA_HOME="$work/xdg" HOME="$work/home" "$prefix/bin/grall" --video none --max-ticks 50 \
    2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "the installed game ended with $status: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "the installed game said: $(cat "$work/err")"
[ "$(stat -c %a "$own")" = 700 ] || fail "$own is not for the player alone"
cmp -s "$share/grall/Defaults.set" "$own/Defaults.set" || fail "no copy of the default in $own"
status=0
XDG_DATA_HOME="$work/xdg" "$prefix/bin/grall" --video none --keys "$SOURCE/tests/replays/options/keys" \
    --max-ticks 90 || status=$?
[ "$status" -eq 3 ] || fail "the options run ended with $status"
printf '20,1,75,0,0\r\n' | cmp -s - "$own/Defaults.set" || fail "the options were not saved in $own"
printf '10,1,75,1,0\r\n' | cmp -s - "$share/grall/Defaults.set" || fail "share/grall/Defaults.set changed"
# Without XDG_DATA_HOME: the home's .local/share.
status=0
env -u XDG_DATA_HOME HOME="$work/home" "$prefix/bin/grall" --video none --max-ticks 5 || status=$?
[ "$status" -eq 3 ] && [ -f "$work/home/.local/share/grall/Defaults.set" ] || fail "no $work/home/.local/share/grall/Defaults.set"
# --data still puts everything in its folder.
mkdir "$work/mine"
cp "$share/grall/"* "$work/mine/"
status=0
XDG_DATA_HOME="$work/xdg2" "$prefix/bin/grall" --data "$work/mine" --video none \
    --keys "$SOURCE/tests/replays/options/keys" --max-ticks 90 || status=$?
[ "$status" -eq 3 ] || fail "the --data run ended with $status"
printf '20,1,75,0,0\r\n' | cmp -s - "$work/mine/Defaults.set" || fail "--data did not save in its folder"
[ ! -e "$work/xdg2" ] || fail "--data made the player's own folder"

# The version script in a source tree without git, as from a tarball: the version alone.
mkdir "$work/tarball"
cmake -DSOURCE_DIR="$work/tarball" -DVERSION=9.8.7 -DOUTPUT="$work/version.cpp" -DGIT="$(command -v git || true)" \
    -P "$SOURCE/cmake/version.cmake"
grep -q 'return "grall 9.8.7";' "$work/version.cpp" || fail "a tarball's version: $(cat "$work/version.cpp")"
echo "the installed layout is complete and the installed game runs without --data"
