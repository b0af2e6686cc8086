#!/usr/bin/env bash
# The Debian package as a user gets it: built, installed with apt-get, the terminal program run
# from the installed path, the desktop program started under Xvfb from its link in /usr/bin
# (it must find its language library beside the real executable), then removed again.
# Usage: package.sh <build dir>   (installs system-wide: run as root or with sudo)
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xsession.sh"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

(cd "$build" && rm -f glimmerbox_*.deb && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/glimmerbox_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | grep -v "running with root" || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"
fi

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
desktop-file-validate "$source_dir/packaging/org.glimmerbox.Glimmerbox.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$source_dir/packaging/org.glimmerbox.Glimmerbox.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the metainfo is not valid"; }
echo "ok: desktop entry and metainfo validate"

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the package does not install"; }
trap '"${sudo_cmd[@]}" apt-get remove -y -q glimmerbox >/dev/null 2>&1 || true; cleanup' EXIT

[ "$(readlink /usr/bin/glimmerbox)" = ../lib/glimmerbox/glimmerbox ] || fail "/usr/bin/glimmerbox is not the link"
(cd "$work" && /usr/bin/glimmerbox-capture --demo --usb -q -o demo.bmp) || fail "the installed glimmerbox-capture failed"
[ -s "$work/demo.bmp" ] || fail "the installed glimmerbox-capture saved nothing"
echo "ok: the installed glimmerbox-capture captured the demo unit"

start_display
(cd / && exec /usr/bin/glimmerbox >"$work/app.out" 2>"$work/app.err") &
pid=$!
window=$(wait_window '^Glimmerbox$') || fail "the installed program shows no window: $(cat "$work/app.err")"
grep -q "Incorrect or missing" "$work/app.err" && fail "the installed program did not find its language library"
type_keys "$window" Escape
wait_exit "$pid"; [ "$exit_status" = 0 ] || fail "the installed program did not end with its window"
echo "ok: the installed program starts and finds its language library"

"${sudo_cmd[@]}" apt-get remove -y -q glimmerbox >/dev/null 2>&1 || fail "the package does not remove"
[ ! -e /usr/lib/glimmerbox/glimmerbox ] || fail "the program is still there after removal"
echo "ok: removed again"
