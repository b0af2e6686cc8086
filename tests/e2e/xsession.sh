# Sourced by the end-to-end tests: a private X display (Xvfb) for the real program, and the
# means to wait for its windows and type into them the way a person would (xdotool).
set -euo pipefail

work=$(mktemp -d)
# The programs' simulated units, error logs and scratch files stay among this test's own.
export TMPDIR="$work"
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# -noreset: by default Xvfb resets when its last client leaves, and a program starting in that
# moment finds no display and is ended by Qt.
start_display() {
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  cleanup_pids+=("$xvfb")
  # Xvfb writes its display number and a line end once it listens. A read that times out keeps
  # what it got so far, so a number cut in two by the time-out is put together again.
  local number="" part=""
  for _ in $(seq 60); do
    if read -r -t 1 part <&"$display_fd"; then number+=$part; break; fi
    number+=$part
    kill -0 "$xvfb" 2>/dev/null || break
  done
  [[ "$number" =~ ^[0-9]+$ ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
  unset QT_QPA_PLATFORM
}

# The id of the first visible window whose name matches, waiting up to $2 seconds.
wait_window() {
  local pattern=$1 seconds=${2:-20} id=""
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Keys typed into a window, after giving it the focus.
type_keys() {
  local window=$1; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key --delay 30 "$@"
}

type_text() {
  local window=$1; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool type --delay 20 "$1"
}

# Waits for a child process to end (up to $2 seconds) and sets exit_status to its exit status.
# Not to be called in a subshell: only this shell can collect its children.
wait_exit() {
  local pid=$1 seconds=${2:-20}
  for _ in $(seq $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      exit_status=0
      wait "$pid" || exit_status=$?
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  exit_status=timeout
}

# The programs run here also link the desktop's own libraries (D-Bus among them), whose
# allocations live to the end of the process; in a sanitizer build only our own tests look
# for leaks.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
