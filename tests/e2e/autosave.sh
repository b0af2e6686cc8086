#!/usr/bin/env bash
# The real program under Xvfb, by keys only: a simulated unit attached by USB, a private folder
# typed in, saving each capture turned on, three captures. Each must be saved at once under the
# next number, showing exactly the screen the unit wrote out when it sent it. Then the zoom:
# Ctrl+plus, Ctrl+= and Ctrl+minus to 3x; the window grows as far as the screen lets it, and the
# picture on the real screen must be the unit's screen with each pixel a sharp 3 x 3 block.
# A screenshot of the zoomed window is kept in <build>/screenshots.
# Usage: autosave.sh <build dir>
build=$1
source "$(dirname "$0")/xsession.sh"
start_display
mkdir -p "$build/screenshots"

coproc SIM { exec "$build/sim/glimmerbox-sim" --usb --no-pacing --dump-screens "$work/screens"; }
sim_pid=$SIM_PID
cleanup_pids+=("$sim_pid")
read -r -t 10 sim_path <&"${SIM[0]}" || fail "the simulator printed no path"

# A home of its own, so that nothing of the user's is looked at or written.
export HOME="$work/home"
mkdir -p "$HOME"
folder="$work/captures"
mkdir -p "$folder"

(cd / && exec "$build/bin/glimmerbox" >"$work/app.out" 2>"$work/app.err") &
app_pid=$!
cleanup_pids+=("$app_pid")
app_window=$(wait_window '^Glimmerbox$') || fail "no main window: $(cat "$work/app.err")"

type_keys "$app_window" alt+u
# The folder field: from the file name (Alt+N), back past Browse.
type_keys "$app_window" alt+n shift+Tab shift+Tab ctrl+a
type_text "$app_window" "$folder"
type_keys "$app_window" alt+e
# A refused folder would have brought a message box titled like the window.
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Glimmerbox$' | wc -l)" = 1 ] || fail "turning saving on brought a message"

for number in 1 2 3; do
  file="$folder/screen-00$number.png"
  type_keys "$app_window" alt+c
  for _ in $(seq 200); do
    [ -s "$file" ] && ! xdotool search --onlyvisible --name '^Progress$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -s "$file" ] || { import -window root "$work/stuck.png" 2>/dev/null; fail "capture $number was not saved as $file"; }
done
[ "$(ls -A "$folder" | wc -l)" = 3 ] || fail "the folder holds more than the three pictures: $(ls -A "$folder")"
for number in 1 2 3; do
  screen="$work/screens/frame-00000$((number - 1)).ppm"
  [ -s "$screen" ] || fail "the simulator wrote no $(basename "$screen")"
  differing=$(compare -metric AE "$folder/screen-00$number.png" "$screen" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "screen-00$number.png is not the unit's $(basename "$screen") ($differing pixels differ)"
done
echo "ok: three captures saved at once as screen-001.png to screen-003.png, each the screen the unit sent"

# --- zoom ---
read -r width height < <(identify -format '%w %h\n' "$work/screens/frame-000002.ppm")
geometry() { xdotool getwindowgeometry --shell "$app_window" | sed -n "s/^$1=//p"; }

# The unit's last screen, each pixel zoom x zoom, must stand in the window as it is: its top rows
# (as many as surely show), found at the picture's place inside its frame. Sets shot.
expect_zoom() {
  local zoom=$1 rows offset differing found="" attempt
  shot="$build/screenshots/e2e-autosave-zoom-${zoom}x.png"
  rows=$((zoom * height < 600 ? zoom * height : 600))
  convert "$work/screens/frame-000002.ppm" -sample "$((zoom * 100))%" -crop "$((zoom * width))x$rows+0+0" +repage "$work/zoomed.png"
  # Until the window has grown and painted the zoomed picture, for ten seconds at most.
  for attempt in $(seq 50); do
    import -window "$app_window" "$shot" || fail "no screenshot"
    for offset in 12 13 14 15 16; do
      convert "$shot" -crop "$((zoom * width))x$rows+$offset+$offset" +repage "$work/shown.png"
      differing=$(compare -metric AE "$work/shown.png" "$work/zoomed.png" null: 2>&1) || true
      [ "$differing" = 0 ] && { found=$offset; break; }
    done
    [ -n "$found" ] && break
    sleep 0.2
  done
  [ -n "$found" ] || fail "the window does not show the unit's screen in sharp ${zoom}x$zoom blocks (see $shot)"
}

start_width=$(geometry WIDTH)
type_keys "$app_window" ctrl+plus ctrl+equal ctrl+minus ctrl+plus
expect_zoom 3
window_width=$(geometry WIDTH)
window_height=$(geometry HEIGHT)
[ "$window_width" -ge $((start_width + 3 * width - 344)) ] || fail "the window did not grow for 3x: $start_width to $window_width wide"
[ "$window_width" -le 1280 ] && [ "$window_height" -le 1024 ] || fail "the window grew past the screen: ${window_width}x$window_height"
echo "ok: at 3x the window is ${window_width}x$window_height and shows the screen in sharp 3x3 blocks"
type_keys "$app_window" ctrl+0
expect_zoom 1
echo "ok: Ctrl+0 goes back to 1x"

type_keys "$app_window" Escape
wait_exit "$app_pid"; [ "$exit_status" = 0 ] || fail "the program did not end with its window"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
echo "ok: saving each capture and the zoom by keys"
