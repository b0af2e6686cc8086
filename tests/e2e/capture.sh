#!/usr/bin/env bash
# The real program under Xvfb, used from the keyboard alone as a person would: a simulated
# receiver on a pseudo-terminal (then one attached by USB), the port typed in, Capture, Save
# with a typed file name; then glimmerbox-capture from the same simulated unit. The unit's
# picture moves, so the two get consecutive screens: each saved file must show exactly the
# screen the unit wrote out when it sent it (frame 0 for the window, frame 1 for the terminal),
# and the two files must be laid out alike. A screenshot of the window is kept in
# <build>/screenshots.
# Usage: capture.sh <build dir>
build=$1
source "$(dirname "$0")/xsession.sh"
start_display
mkdir -p "$build/screenshots"

# Starts the simulator with the given options; sets sim_pid and sim_path (what it printed).
start_sim() {
  coproc SIM { exec "$build/sim/glimmerbox-sim" "$@" --no-pacing; }
  sim_pid=$SIM_PID
  cleanup_pids+=("$sim_pid")
  read -r -t 10 sim_path <&"${SIM[0]}" || fail "the simulator printed no path"
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

# The saved bitmap shows, pixel for pixel, the screen the simulator wrote out.
expect_screen() {
  local saved=$1 screen=$2 what=$3 differing
  [ -s "$screen" ] || fail "$what: the simulator wrote no $(basename "$screen")"
  differing=$(compare -metric AE "$saved" "$screen" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "$what: $(basename "$saved") is not the screen the unit sent ($differing pixels differ)"
}

# The two programs' files: of one size, with the same file and information headers (the
# palettes may differ, since a 256-colour unit sends the colours of each screen).
expect_same_layout() {
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || fail "$3: the window's file and the terminal's differ in size"
  cmp -n 54 "$1" "$2" >/dev/null || fail "$3: the window's file and the terminal's have different headers"
}

# Starts the program from its build folder; sets app_pid and app_window.
start_program() {
  (cd / && exec "$build/bin/glimmerbox" >"$work/app.out" 2>"$work/app.err") &
  app_pid=$!
  cleanup_pids+=("$app_pid")
  app_window=$(wait_window '^Glimmerbox$') || fail "no main window: $(cat "$work/app.err")"
}

# Presses Capture, then, as a person would, waits until Save can be used (Ctrl+S opens the save
# dialog only once there is a picture) and saves into the given file name, typed into the dialog.
capture_and_save() {
  local file=$1 dialog=""
  type_keys "$app_window" alt+c
  for _ in $(seq 120); do
    sleep 0.5
    xdotool search --onlyvisible --name '^Progress$' >/dev/null 2>&1 && continue
    type_keys "$app_window" ctrl+s
    dialog=$(wait_window 'Save Picture' 1) && break
  done
  [ -n "$dialog" ] || { import -window root "$work/stuck.png" 2>/dev/null; fail "no picture to save after Capture"; }
  sleep 0.3
  type_keys "$dialog" ctrl+a
  type_text "$dialog" "$file"
  type_keys "$dialog" Return
  for _ in $(seq 100); do [ -s "$file.bmp" ] && break; sleep 0.1; done
  [ -s "$file.bmp" ] || fail "nothing was saved to $file.bmp"
  sleep 0.5
  import -window "$app_window" "$build/screenshots/e2e-$2-after-capture.png" 2>/dev/null || true
}

# --- serial ---
start_sim --serial --dump-screens "$work/serial-screens"
start_program
# Alt+R chooses serial; the port list is the next Tab on.
type_keys "$app_window" alt+r Tab ctrl+a
type_text "$app_window" "$sim_path"
capture_and_save "$work/serial-window" serial
"$build/cli/glimmerbox-capture" --port "$sim_path" -q -o "$work/serial-terminal.bmp" || fail "glimmerbox-capture failed"
expect_screen "$work/serial-window.bmp" "$work/serial-screens/frame-000000.ppm" "serial, window"
expect_screen "$work/serial-terminal.bmp" "$work/serial-screens/frame-000001.ppm" "serial, terminal"
expect_same_layout "$work/serial-window.bmp" "$work/serial-terminal.bmp" serial
echo "ok: serial captures from the window and the terminal show the unit's frames 0 and 1, $(stat -c %s "$work/serial-window.bmp") bytes each"
type_keys "$app_window" Escape
wait_exit "$app_pid"; [ "$exit_status" = 0 ] || fail "the program did not end with its window"
stop_sim

# --- USB ---
start_sim --usb --dump-screens "$work/usb-screens"
start_program
type_keys "$app_window" alt+u
capture_and_save "$work/usb-window" usb
"$build/cli/glimmerbox-capture" --usb "$sim_path" -q -o "$work/usb-terminal.bmp" || fail "glimmerbox-capture --usb failed"
expect_screen "$work/usb-window.bmp" "$work/usb-screens/frame-000000.ppm" "USB, window"
expect_screen "$work/usb-terminal.bmp" "$work/usb-screens/frame-000001.ppm" "USB, terminal"
expect_same_layout "$work/usb-window.bmp" "$work/usb-terminal.bmp" USB
echo "ok: USB captures from the window and the terminal show the unit's frames 0 and 1"
type_keys "$app_window" Escape
wait_exit "$app_pid"; [ "$exit_status" = 0 ] || fail "the program did not end with its window"
stop_sim
