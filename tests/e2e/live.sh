#!/bin/bash
# The live view of the real program under Xvfb, by keys only: over USB and over serial, Live
# shows the unit's screens as they come; Capture while live keeps the one shown, and Save writes
# it. The saved file must be one of the screens the simulator wrote out as it sent them.
build=$1
source "$(dirname "$0")/xsession.sh"
start_display
mkdir -p "$build/screenshots"

start_sim() {
  coproc SIM { exec "$build/sim/glimmerbox-sim" "$@"; }
  sim_pid=$SIM_PID
  cleanup_pids+=("$sim_pid")
  read -r -t 10 sim_path <&"${SIM[0]}" || fail "the simulator printed no path"
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

start_program() {
  (cd / && exec "$build/bin/glimmerbox" >"$work/app.out" 2>"$work/app.err") &
  app_pid=$!
  cleanup_pids+=("$app_pid")
  app_window=$(wait_window '^Glimmerbox$') || fail "no main window: $(cat "$work/app.err")"
}

frames() { find "$1" -maxdepth 1 -name 'frame-*.ppm' 2>/dev/null | wc -l; }

# Waits until the unit has sent at least $2 screens into $1, up to $3 seconds.
wait_frames() {
  local dir=$1 count=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    [ "$(frames "$dir")" -ge "$count" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.err")"
    sleep 0.1
  done
  return 1
}

# Live, then screens arriving one after the other, then Capture and Save.
live_capture_save() {
  local dir=$1 file=$2 what=$3 before dialog=""
  before=$(frames "$dir")
  type_keys "$app_window" alt+l
  wait_frames "$dir" $((before + 3)) 60 || fail "$what: the unit sent no screens after Live"
  # The window is asking on its own: more screens come without a key pressed.
  local seen
  seen=$(frames "$dir")
  wait_frames "$dir" $((seen + 2)) 60 || fail "$what: the live view stopped asking for screens"
  import -window "$app_window" "$build/screenshots/e2e-live-$what.png" || fail "$what: no screenshot"
  type_keys "$app_window" alt+c
  for _ in $(seq 120); do
    sleep 0.5
    type_keys "$app_window" ctrl+s
    dialog=$(wait_window 'Save Picture' 1) && break
  done
  [ -n "$dialog" ] || { import -window root "$work/stuck.png" 2>/dev/null; fail "$what: no picture to save after Capture"; }
  sleep 0.3
  type_keys "$dialog" ctrl+a
  type_text "$dialog" "$file"
  type_keys "$dialog" Return
  for _ in $(seq 100); do [ -s "$file.bmp" ] && break; sleep 0.1; done
  [ -s "$file.bmp" ] || fail "$what: nothing was saved to $file.bmp"
}

# The saved file is one of the screens the unit sent (the picture moves: each is its own).
expect_one_of() {
  local saved=$1 dir=$2 what=$3 screen differing
  for screen in $(ls -r "$dir"/frame-*.ppm); do
    differing=$(compare -metric AE "$saved" "$screen" null: 2>&1) || true
    [ "$differing" = 0 ] && { echo "ok: $what: the saved picture is the unit's $(basename "$screen") of $(frames "$dir")"; return 0; }
  done
  fail "$what: $(basename "$saved") is none of the $(frames "$dir") screens the unit sent"
}

end_program() {
  type_keys "$app_window" Escape
  wait_exit "$app_pid" 60; [ "$exit_status" = 0 ] || fail "the program did not end with its window"
}

# --- USB, paced like a full-speed unit ---
start_sim --usb --dump-screens "$work/usb-screens"
start_program
type_keys "$app_window" alt+u
live_capture_save "$work/usb-screens" "$work/usb-live" usb
expect_one_of "$work/usb-live.bmp" "$work/usb-screens" USB
end_program
stop_sim

# --- serial, a small display paced at the line rate ---
start_sim --serial --model 200 --dump-screens "$work/serial-screens"
start_program
type_keys "$app_window" alt+r Tab ctrl+a
type_text "$app_window" "$sim_path"
live_capture_save "$work/serial-screens" "$work/serial-live" serial
expect_one_of "$work/serial-live.bmp" "$work/serial-screens" serial
end_program
stop_sim
echo "ok: live view over USB and serial"
