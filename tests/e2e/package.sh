#!/usr/bin/env bash
# The Debian package as a user gets it: built, checked by lintian (no warning), installed with
# apt-get, its manual pages rendered and its bash completion present, the terminal programs run
# from the installed path, the desktop program started under Xvfb from its link in /usr/bin (it
# must find its language library beside the real executable), then removed again.
# Usage: package.sh <build dir>   (installs system-wide: run as root or with sudo)
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xsession.sh"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

(cd "$build" && rm -f glimmerbox_*.deb && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/glimmerbox_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lintian_status=0
lintian --fail-on warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root" "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports warnings or errors (status $lintian_status)"
echo "ok: lintian shows no warning"

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
desktop-file-validate "$source_dir/packaging/org.glimmerbox.Glimmerbox.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$source_dir/packaging/org.glimmerbox.Glimmerbox.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the metainfo is not valid"; }
echo "ok: desktop entry and metainfo validate"

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the package does not install"; }
trap '"${sudo_cmd[@]}" apt-get remove -y -q glimmerbox >/dev/null 2>&1 || true; cleanup' EXIT

[ "$(readlink /usr/bin/glimmerbox)" = ../libexec/glimmerbox/glimmerbox ] || fail "/usr/bin/glimmerbox is not the link"
dpkg -L glimmerbox >"$work/files.txt"
for file in /usr/share/man/man1/glimmerbox.1.gz /usr/share/man/man1/glimmerbox-capture.1.gz \
            /usr/share/man/man1/glimmerbox-sim.1.gz /usr/share/bash-completion/completions/glimmerbox-capture \
            /usr/share/bash-completion/completions/glimmerbox-sim /usr/bin/glimmerbox-sim; do
  grep -qxF "$file" "$work/files.txt" || fail "the package has no $file"
done
echo "ok: the package has the manual pages, the completion and glimmerbox-sim"
# Each page as man shows it, with groff's warnings on standard error.
for page in glimmerbox glimmerbox-capture glimmerbox-sim; do
  MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
    fail "man cannot show $page(1): $(cat "$work/$page.err")"
  if [ -s "$work/$page.err" ]; then fail "man warns about $page(1): $(cat "$work/$page.err")"; fi
  grep -q "^EXIT STATUS" "$work/$page.txt" || fail "$page(1) as shown has no EXIT STATUS"
done
echo "ok: man shows every page without a warning"
/usr/bin/glimmerbox-sim --help >"$work/sim-help.txt" || fail "the installed glimmerbox-sim --help failed"
grep -q -- "--serial" "$work/sim-help.txt" || fail "the installed glimmerbox-sim --help says nothing of --serial"
# The installed completion, found by bash-completion's loader as at the first Tab, against the
# installed programs.
for case in glimmerbox-capture:--version glimmerbox-sim:--verbose; do
  command=${case%%:*} expected=${case#*:}
  offers=$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion "$1" &&
    function=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\) .*/\1/p") &&
    COMP_WORDS=("$1" --ve) COMP_CWORD=1 COMP_LINE="$1 --ve" COMP_POINT=$((${#1} + 5)) &&
    "$function" "$1" --ve "$1" && echo "${COMPREPLY[*]}"' bash "$command")
  [ "$offers" = "$expected" ] || fail "the installed completion of $command offers '$offers' for --ve, not $expected"
done
echo "ok: the installed glimmerbox-sim runs and the installed completion completes"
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
[ ! -e /usr/libexec/glimmerbox/glimmerbox ] || fail "the program is still there after removal"
echo "ok: removed again"
