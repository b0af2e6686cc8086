#!/bin/sh
# Writes a manual page from its source and the program's --help (see manpage.awk).
# Usage: manpage.sh PROGRAM SOURCE PAGE VERSION
set -eu
program=$1 source=$2 page=$3 version=$4
help=$(mktemp)
trap 'rm -f "$help" "$page.part"' EXIT
"$program" --help >"$help"
awk -v version="$version" -f "$(dirname "$0")/manpage.awk" "$help" "$source" >"$page.part"
mv "$page.part" "$page"
