#!/usr/bin/env bash
# The bash completion of glimmerbox-capture and glimmerbox-sim, run with bash-completion's helpers
# as bash runs it, against a table of command lines and what each must offer. The ports and USB
# units come from a stand-in glimmerbox-capture put first on PATH, which hands everything else to
# the real program.
# Usage: completion.sh CAPTURE-PROGRAM SIM-PROGRAM
set -u
capture=$(readlink -f "$1")
sim=$(readlink -f "$2")
scripts=$(cd "$(dirname "$0")/../../packaging/bash-completion" && pwd)
helpers=/usr/share/bash-completion/bash_completion
if [ ! -r "$helpers" ]; then
  echo "FAIL: bash-completion is not installed ($helpers; scripts/setup.sh installs it)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

mkdir -p "$work/real" "$work/stand-in" "$work/files/shots"
ln -s "$capture" "$work/real/glimmerbox-capture"
ln -s "$sim" "$work/real/glimmerbox-sim"
cat >"$work/stand-in/glimmerbox-capture" <<EOF
#!/bin/sh
case "\$1" in
  --list-ports) cat "$work/ports" ;;
  --list-usb) cat "$work/usb" ;;
  *) exec "$capture" "\$@" ;;
esac
EOF
chmod +x "$work/stand-in/glimmerbox-capture"
touch "$work/files/shots/a.png" "$work/files/shots/b.bmp" "$work/files/photo.jpg" "$work/files/plan.txt"
printf '/dev/ttyGB0\n/dev/ttyUSB7\n' >"$work/ports.two"
: >"$work/ports.none"
# As --list-usb prints them: unit ID, name, device path; a path may hold spaces.
printf '12648430\tTolvan Glimmer 1500 (Unit ID 12648430)\t%s\n3405691582\tTolvan Glimmer 200 (Unit ID 3405691582)\t%s\n' \
  "$work/sim dir/glimmer-1-0.unit" /dev/bus/usb/001/004 >"$work/usb"
cp "$work/ports.two" "$work/ports"

source "$helpers"
source "$scripts/glimmerbox-capture"
source "$scripts/glimmerbox-sim"
cd "$work/files" || exit 1

failures=0
# check PATH-DIR LINE MATCH EXPECTED: completes LINE (the cursor at its end) as bash would,
# splitting at '=' as readline does, and compares the offers, sorted and joined with '|', with
# EXPECTED: all of them (MATCH "is") or some of them (MATCH "has").
check() {
  local dir=$1 line=$2 match=$3 expected=$4
  local COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS COMP_CWORD
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  PATH="$dir:$PATH" "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|')
  local ok=0
  if [ "$match" = is ]; then
    [ "$got" = "$expected" ] && ok=1
  else
    ok=1
    local IFS='|' want
    for want in $expected; do
      [[ "|$got|" == *"|$want|"* ]] || ok=0
    done
  fi
  if [ "$ok" = 1 ]; then
    echo "ok: '$line' $match '$expected'"
  else
    echo "FAIL: '$line' should offer ($match) '$expected', offers '$got'"
    failures=$((failures + 1))
  fi
}

real=$work/real stand=$work/stand-in
sim_dir="$work/sim dir/glimmer-1-0.unit"
while IFS=';' read -r dir line match expected; do
  [ -z "$line" ] && continue
  case "$dir" in
    real) dir=$real ;;
    two-ports) dir=$stand; cp "$work/ports.two" "$work/ports" ;;
    no-ports) dir=$stand; cp "$work/ports.none" "$work/ports" ;;
  esac
  check "$dir" "$line" "$match" "${expected//@SIMUNIT@/$sim_dir}"
done <<'EOF'
real;glimmerbox-capture --list-;is;--list-models|--list-ports|--list-usb
real;glimmerbox-capture --ba;is;--baud
real;glimmerbox-capture -;has;--count|--demo|--detect|--every|--port|--usb|--version|-o|--output|-q
real;glimmerbox-capture ;has;--port|--usb|--list-usb
real;glimmerbox-capture --baud ;is;115200|19200|38400|57600|9600
real;glimmerbox-capture --baud 1;is;115200|19200
real;glimmerbox-capture --baud=5;is;57600
real;glimmerbox-capture --model 150;is;1500
real;glimmerbox-capture --demo --model ;has;200|1500
real;glimmerbox-capture --count ;is;
real;glimmerbox-capture --count 3 --every ;is;
real;glimmerbox-capture --scale ;is;1|2|3|4|5|6|7|8
real;glimmerbox-capture --count 3 -o shots/;is;shots/a.png|shots/b.bmp
real;glimmerbox-capture --output=shots/a;is;shots/a.png
real;glimmerbox-capture --demo --picture ph;is;photo.jpg
real;glimmerbox-capture --demo --usb ;has;--model|--picture|--output
real;glimmerbox-capture --demo --usb --mo;is;--model
two-ports;glimmerbox-capture --port ;is;/dev/ttyGB0|/dev/ttyUSB7
two-ports;glimmerbox-capture --port /dev/ttyU;is;/dev/ttyUSB7
two-ports;glimmerbox-capture --port=/dev/ttyG;is;/dev/ttyGB0
two-ports;glimmerbox-capture --detect --port /dev/ttyGB0 --port ;is;/dev/ttyGB0|/dev/ttyUSB7
no-ports;glimmerbox-capture --port /dev/tt;has;/dev/tty
two-ports;glimmerbox-capture --usb ;is;/dev/bus/usb/001/004|@SIMUNIT@
two-ports;glimmerbox-capture --usb /dev/;is;/dev/bus/usb/001/004
two-ports;glimmerbox-capture -q --usb=/dev/b;is;/dev/bus/usb/001/004
real;glimmerbox-sim --se;is;--seed|--serial
real;glimmerbox-sim --usb --unit-;is;--unit-id|--unit-name
real;glimmerbox-sim -;has;--serial|--usb|--model|--dump-screens|--help|-h|--lying-size-field
real;glimmerbox-sim --serial --model 150;is;1500
real;glimmerbox-sim --serial --rate-behaviour ;is;accept|fail-above=|offer=|revert-ms=|silent
real;glimmerbox-sim --serial --rate-behaviour accept,s;is;accept,silent
real;glimmerbox-sim --serial --rate-behaviour=of;is;offer=
real;glimmerbox-sim --usb --dump-screens ;is;shots
real;glimmerbox-sim --serial --chunk ;is;
real;glimmerbox-sim --serial --noise 0.1 --st;is;--still
EOF

if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures completions wrong"
  exit 1
fi
echo "ok: every completion as expected"
