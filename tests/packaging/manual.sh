#!/usr/bin/env bash
# A manual page against the programs: its OPTIONS are the options its program's --help lists, no
# more and no fewer; every option it names anywhere (in examples too) is one that the program it
# is given to lists; the program accepts each option its help lists; man renders the page
# without a warning.
# Usage: manual.sh PAGE PROBE PROGRAM [OTHER-PROGRAM...]
#   PROBE with-help: an option followed by --help must leave the program answering --help
#   PROBE alone:     an option given alone must be answered at once (the desktop program ignores
#                    what it does not know, so --help would prove nothing); no window can open
set -u
page=$1 probe=$2
shift 2
own=$(basename "$1")
declare -A program
for path in "$@"; do program[$(basename "$path")]=$(readlink -f "$path"); done
awk_script=$(cd "$(dirname "$0")/../../docs/man" && pwd)/manpage.awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
failures=()
fail() { failures+=("$1"); }

MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man.err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/man.err" ]; then
  fail "man --warnings -l $page (status $status): $(cat "$work/man.err")"
fi

for name in "${!program[@]}"; do
  "${program[$name]}" --help >"$work/$name.help" 2>"$work/$name.help-err" </dev/null ||
    fail "$name --help failed: $(cat "$work/$name.help-err")"
  awk -v list=1 -f "$awk_script" "$work/$name.help" >"$work/$name.options"
  cut -d' ' -f1 "$work/$name.options" | sort -u >"$work/$name.names"
done
[ -s "$work/$own.names" ] || fail "$own --help lists no options"

# The page as text to search: troff's minus signs, fonts and escapes taken away, comments blanked
# (so that line numbers stay those of the page).
sed -e 's/^\.\\".*//' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[&%]//g' -e 's/\\(..//g' -e 's/\\e/\\/g' \
  "$page" >"$work/page.plain"

# The options of the OPTIONS section: the tags of its entries.
awk '/^\.SH / { inside = ($2 == "OPTIONS") ; next }
     inside && tag { tag = 0; for (i = 1; i <= NF; i++) if (match($i, /^--?[A-Za-z][-A-Za-z0-9]*/)) print substr($i, 1, RLENGTH) }
     inside && /^\.TP/ { tag = 1 }' "$work/page.plain" | sort -u >"$work/listed"
while read -r option; do
  fail "$own(1) does not list $option under OPTIONS, which '$own --help' lists"
done < <(comm -13 "$work/listed" "$work/$own.names")
while read -r option; do
  fail "$own(1) lists $option under OPTIONS, which '$own --help' does not"
done < <(comm -23 "$work/listed" "$work/$own.names")

# Every option named anywhere, with the program it goes to: the last program named before it on
# its line, else the page's own.
programs=" ${!program[*]} "
awk -v own="$own" -v programs="$programs" '
  {
    current = own
    for (i = 1; i <= NF; i++) {
      word = $i
      sub(/^[[("'"'"'|]+/, "", word)
      sub(/[]).,;:"'"'"'|]+$/, "", word)
      sub(/\(1\)$/, "", word)
      if (index(programs, " " word " ")) { current = word; continue }
      if (match(word, /^--?[A-Za-z][-A-Za-z0-9]*/)) print current, substr(word, 1, RLENGTH), NR
    }
  }' "$work/page.plain" >"$work/named"
while read -r name option line; do
  grep -qxF -- "$option" "$work/$name.names" ||
    fail "$own(1) line $line names '$name $option', which '$name --help' does not list"
done <"$work/named"

# Values that each kind of argument takes; the first one the program accepts will do.
candidates() {
  case "$1" in
    "") echo "" ;;
    PATH | DEVICE) echo /dev/null ;;
    FILE) echo picture.png ;;
    DIR) echo dumps ;;
    RATE) echo 9600 ;;
    ID) echo 1500 ;;
    P) echo 0.5 ;;
    LIST) printf '%s\n' accept L001 ;;
    TEXT | NAME) echo text ;;
    *) echo 1 ;;
  esac
}
while read -r option argument; do
  accepted=0 tried=""
  while IFS= read -r value; do
    value_args=()
    [ -n "$argument" ] && value_args=("$value")
    tried=$value
    if [ "$probe" = alone ]; then
      (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=glimmerbox-none \
        timeout 60 "${program[$own]}" "$option" "${value_args[@]}" >"$work/probe.out" 2>"$work/probe.err" </dev/null)
      status=$?
      [ "$status" -eq 0 ] && accepted=1
    else
      (cd "$work" && timeout 60 "${program[$own]}" "$option" "${value_args[@]}" --help \
        >"$work/probe.out" 2>"$work/probe.err" </dev/null)
      status=$?
      [ "$status" -eq 0 ] && cmp -s "$work/probe.out" "$work/$own.help" && accepted=1
    fi
    [ "$accepted" = 1 ] && break
  done < <(candidates "$argument")
  if [ "$accepted" = 0 ]; then
    shown="$own $option${argument:+ $tried}"
    [ "$probe" = alone ] || shown="$shown --help"
    fail "$own does not accept $option, which its --help lists: '$shown' gave status $status: $(head -c 400 "$work/probe.err")"
  fi
done <"$work/$own.options"

if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAIL: %s\n' "${failures[@]}"
  exit 1
fi
echo "ok: $own(1) lists the $(wc -l <"$work/listed") options of '$own --help', each accepted; the $(wc -l <"$work/named") options it names are known; man renders it without a warning"
