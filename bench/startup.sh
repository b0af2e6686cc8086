#!/usr/bin/env bash
# Start-up of the desktop program under Xvfb: the time from starting it to its main window being
# shown, and its resident memory then; ten runs, medians printed.
# Usage: bench/startup.sh <build dir>
build=$(cd "${1:-build}" && pwd)
source "$(dirname "$0")/../tests/e2e/xsession.sh"
start_display
set +e
times=(); sizes=()
for _ in $(seq 10); do
  started=$(date +%s%N)
  "$build/bin/glimmerbox" >/dev/null 2>"$work/err" &
  pid=$!
  for _ in $(seq 2000); do
    xdotool search --onlyvisible --name '^Glimmerbox$' >/dev/null 2>&1 && break
    sleep 0.005
  done
  shown=$(date +%s%N)
  times+=($(( (shown - started) / 1000000 )))
  sizes+=($(awk '/VmRSS/ {print $2}' "/proc/$pid/status"))
  kill "$pid"; wait "$pid" 2>/dev/null
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (v[int((NR+1)/2)] + v[int(NR/2)+1]) / 2}'; }
echo "to the main window, ms: ${times[*]}  (median $(median "${times[@]}"))"
echo "resident memory then, KiB: ${sizes[*]}  (median $(median "${sizes[@]}"))"
