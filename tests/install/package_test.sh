#!/usr/bin/env bash
# The Debian package: cpack -G DEB makes it from the build, lintian finds no error in it, its
# dependencies are computed, its files are root's with the usual modes, the program is stripped
# and in /usr/games, and the packaged game runs without --data.
# package_test.sh BUILD. Skips (77) without lintian or dpkg-shlibdeps.
set -euo pipefail
BUILD=$1
for tool in lintian dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$BUILD" && cpack -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/grall_*.deb)
echo "built $(basename "$deb")"

status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libpng16-16 zlib1g libc6 libstdc++6; do
    grep -q "$library (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The copyright file names the library of every package the package depends on, but the C and
# C++ runtimes'.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/grall/copyright >"$work/copyright" ||
    fail "the package has no copyright file"
for package in $(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g'); do
    case "$package" in
        libc6 | libstdc++6 | libgcc-s1) continue ;;
        libsdl2-*) name="SDL 2" ;;
        libpng*) name="libpng" ;;
        zlib1g) name="zlib" ;;
        libenet*) name="ENet" ;;
        libnettle*) name="nettle" ;;
        libx11-*) name="libX11" ;;
        libssl*) name="OpenSSL" ;;
        *) fail "the test does not know the library of $package; name it here and in the copyright file" ;;
    esac
    tr '\n' ' ' <"$work/copyright" | grep -q "$name" ||
        fail "the copyright file does not name $name, the library of $package"
done

# Every entry root's; directories 755, files 644 but the program 755.
dpkg-deb -c "$deb" | while read -r mode owner _ _ _ path; do
    [ "$owner" = root/root ] || fail "$path belongs to $owner"
    case "$mode:$path" in
        drwxr-xr-x:*/ | -rwxr-xr-x:./usr/games/grall | -rwxr-xr-x:./usr/sbin/grall-relay | -rw-r--r--:*) ;;
        *) fail "$path has mode $mode" ;;
    esac
done

dpkg-deb -x "$deb" "$work/x"
program="$work/x/usr/games/grall"
file "$program" | grep -q ', stripped' || fail "the program is not stripped: $(file "$program")"
[ "$("$program" --version)" = "$("$BUILD/grall" --version)" ] || fail "the packaged program is another version"
relay="$work/x/usr/sbin/grall-relay"
file "$relay" | grep -q ', stripped' || fail "the relay is not stripped: $(file "$relay")"
[ "$("$relay" --version)" = "$("$BUILD/grall-relay" --version)" ] || fail "the packaged relay is another version"
[ -f "$work/x/usr/lib/systemd/system/grall-relay.service" ] || fail "no systemd service for the relay"
[ -f "$work/x/usr/share/man/man8/grall-relay.8.gz" ] || fail "no man page for the relay"
# The packaged relay starts and listens, here on a loopback port of its own (another one if
# that port was taken meanwhile).
listened=""
for _ in 1 2 3 4 5; do
    port=$(( 20000 + RANDOM % 30000 ))
    "$relay" --listen "127.0.0.1:$port" 2>"$work/relay.log" &
    relay_pid=$!
    for _ in $(seq 100); do
        grep -q 'listening on UDP' "$work/relay.log" && break
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    grep -q "listening on UDP 127.0.0.1:$port (ENet) and TCP 127.0.0.1:$port" "$work/relay.log" &&
        { listened=yes; break; }
done
[ -n "$listened" ] || fail "the packaged relay did not listen: $(cat "$work/relay.log")"
status=0
XDG_DATA_HOME="$work/xdg" "$program" --video none --max-ticks 20 || status=$?
[ "$status" -eq 3 ] || fail "the packaged game ended with $status"
cmp -s "$work/x/usr/share/grall/Defaults.set" "$work/xdg/grall/Defaults.set" || fail "no Defaults.set in the player's own folder"
echo "the package passes lintian and its game runs without --data"
