#!/usr/bin/env bash
# scripts/make-installation.sh: the run command's installation follows the
# build (a file the build made anew is copied, nothing else), keeps what an
# update put there until the build makes that file again, and never writes
# into the build folder.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $1"; failed=1; }
make() { bash "$here/scripts/make-installation.sh" "$work/build" "$work/inst"; }

mkdir -p "$work/build/bin/skin/img"
printf 'bin/TVR\nbin/libA.so\nbin/settings.ini\nbin/missing.so\nbin/skin/\n' >"$work/build/installed-files.txt"
echo client >"$work/build/bin/TVR"; chmod 755 "$work/build/bin/TVR"
echo a1 >"$work/build/bin/libA.so"
echo "StoreHost=the build's" >"$work/build/bin/settings.ini"
echo ui >"$work/build/bin/skin/TVR.ui"
echo png >"$work/build/bin/skin/img/a.png"
echo tool >"$work/build/bin/devplatform"

[ "$(make)" = 4 ] || fail "the first run copies the four installed files that exist"
[ -f "$work/inst/.tolvaren-install" ] || fail "the installation carries the install marker"
[ -x "$work/inst/bin/TVR" ] || fail "a program keeps its mode"
[ "$(cat "$work/inst/bin/skin/img/a.png")" = png ] || fail "a folder entry is copied with its content"
[ ! -e "$work/inst/bin/settings.ini" ] || fail "settings.ini is the run command's, not the build's"
[ ! -e "$work/inst/bin/devplatform" ] || fail "a file outside the list is not installed"
[ "$(make)" = 0 ] || fail "nothing changed: nothing copied"

# An update replaces an installed file: it stays while the build's is unchanged.
echo a2-update >"$work/inst/bin/libA.so"
[ "$(make)" = 0 ] || fail "an updated file is not copied over"
[ "$(cat "$work/inst/bin/libA.so")" = a2-update ] || fail "the update's file stays"
# A file an update removed, or the build made anew, is copied again.
rm "$work/inst/bin/skin/TVR.ui"
echo a3-rebuilt >"$work/build/bin/libA.so"; touch -d '+2 seconds' "$work/build/bin/libA.so"
[ "$(make)" = 2 ] || fail "the rebuilt and the missing file are copied"
[ "$(cat "$work/inst/bin/libA.so")" = a3-rebuilt ] || fail "the build's new file reaches the installation"
before=$(find "$work/build" -printf '%p %s %T@\n' | sort)
make >/dev/null
[ "$(find "$work/build" -printf '%p %s %T@\n' | sort)" = "$before" ] || fail "the build folder was changed"

# Without the build's list it says why.
rm "$work/build/installed-files.txt"
if out=$(make 2>&1); then fail "a build without its list is refused"; fi
case "$out" in *installed-files.txt*) ;; *) fail "the refusal names the list: $out" ;; esac
[ $failed = 0 ] && echo ok
exit $failed
