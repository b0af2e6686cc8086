#!/bin/bash
# Measured run (not a test): the resident memory of the desktop program through a long live view
# over USB. The program runs under Xvfb against a paced simulated unit; Live is pressed with keys.
# VmRSS is read from /proc every 10 s; the figure to watch is the growth from the first reading
# after 20 s of live view to the last.
#
#   bench/live_memory.sh BUILD [SECONDS]      default: 600
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-600}
source "$(dirname "$0")/../tests/e2e/xsession.sh"
start_display

coproc SIM { exec "$build/sim/glimmerbox-sim" --usb; }
sim_pid=$SIM_PID
cleanup_pids+=("$sim_pid")
read -r -t 10 sim_path <&"${SIM[0]}" || fail "the simulator printed no path"
echo "unit: $sim_path"

(cd / && exec "$build/bin/glimmerbox" >"$work/app.out" 2>"$work/app.err") &
app_pid=$!
cleanup_pids+=("$app_pid")
app_window=$(wait_window '^Glimmerbox$') || fail "no main window: $(cat "$work/app.err")"
type_keys "$app_window" alt+u
sleep 2
type_keys "$app_window" alt+l

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
sleep 20
kill -0 "$app_pid" || fail "the program ended: $(cat "$work/app.err")"
start=$(rss)
echo "t=20 s: VmRSS $start kB"
elapsed=20
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 10
  elapsed=$((elapsed + 10))
  kill -0 "$app_pid" || fail "the program ended at ${elapsed} s: $(cat "$work/app.err")"
  echo "t=$elapsed s: VmRSS $(rss) kB"
done
end=$(rss)
import -window "$app_window" "$work/live.png" 2>/dev/null && cp "$work/live.png" "$build/live-memory-end.png" || true
echo "RSS after 20 s: $start kB; after $seconds s: $end kB; growth $((end - start)) kB"
