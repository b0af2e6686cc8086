#!/usr/bin/env bash
# The real program under Xvfb, started from a folder of its own with each kind of language
# library beside it: none, one of another version, one with every text marked, the real one.
# Usage: startup.sh <build dir>
build=$1
source "$(dirname "$0")/xsession.sh"
start_display

# Runs a copy of the program with the given library (or none) beside it; sets pid.
launch() {
  local name=$1 library=$2
  mkdir -p "$work/$name"
  cp "$build/bin/glimmerbox" "$work/$name/"
  [ -n "$library" ] && cp "$library" "$work/$name/Glimmerbox_LANG.so"
  (cd / && exec "$work/$name/glimmerbox" >"$work/$name.out" 2>"$work/$name.err") &
  pid=$!
}

message="Incorrect or missing language library file. Please reinstall Glimmerbox_LANG.so."
for case in missing:"" other-version:"$build/lang/v2051/Glimmerbox_LANG.so"; do
  name=${case%%:*}
  launch "$name" "${case#*:}"
  window=$(wait_window '^Glimmerbox$') || fail "$name: no message box"
  grep -qF "$message" "$work/$name.err" || fail "$name: standard error lacks the message: $(cat "$work/$name.err")"
  type_keys "$window" Return
  wait_exit "$pid"; status=$exit_status
  [ "$status" = 1 ] || fail "$name: exit status $status, expected 1"
  echo "ok: $name library refused with the built-in message, exit status 1"
done

launch marked "$build/lang/marked/Glimmerbox_LANG.so"
window=$(wait_window '^\[~ Glimmerbox ~\]$') || fail "marked: the main window does not take its caption from the library"
type_keys "$window" Escape
wait_exit "$pid"; status=$exit_status
[ "$status" = 0 ] || fail "marked: exit status $status"
echo "ok: the main window comes from the library beside the program"

launch shipped "$build/bin/Glimmerbox_LANG.so"
window=$(wait_window '^Glimmerbox$') || fail "shipped: no main window"
type_keys "$window" Escape
wait_exit "$pid"; status=$exit_status
[ "$status" = 0 ] || fail "shipped: exit status $status"
echo "ok: the program starts with its own library and ends with its window"
