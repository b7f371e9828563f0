#!/usr/bin/env bash
# qdx-mark-bundle-type on small files shaped like a program: it must find the one marker (prefix,
# three capitals, NUL), leave the bare prefix text alone (the program keeps that as a separate
# constant), refuse files with no marker or with several, and change only the three letters.
# With a built qdx-desktop as second argument, also checks that it holds exactly one marker, still
# UNK: a second copy of the marker text in the program would make the package step refuse it.
# Usage: mark_bundle_type_test.sh <qdx-mark-bundle-type> [qdx-desktop]
set -uo pipefail
tool=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
expect() { # <description> <expected> <actual>
    if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
make_file() { printf "$2" >"$scratch/$1"; echo "$scratch/$1"; }

prefix=__CORVANE_BUNDLE_TYPE_VAR_
program=$(make_file program "\x7fELF..${prefix}\0..${prefix}UNK\0tail")
expect "reads the marker next to the bare prefix" UNK "$("$tool" --read "$program" 2>/dev/null)"
"$tool" "$program" DEB
expect "writes DEB" DEB "$("$tool" --read "$program" 2>/dev/null)"
expect "changes only the three letters" "" "$(cmp <(printf "\x7fELF..${prefix}\0..${prefix}DEB\0tail") "$program")"
"$tool" "$program" RPM
expect "rewrites an already written marker" RPM "$("$tool" --read "$program" 2>/dev/null)"

# Files the tool must refuse (status 1) and leave untouched.
while IFS='|' read -r what content; do
    target=$(make_file refused "$content")
    before=$(md5sum <"$target")
    "$tool" "$target" DEB 2>/dev/null
    expect "refuses $what" 1 "$?"
    expect "leaves the file with $what untouched" "$before" "$(md5sum <"$target")"
done <<CASES
no marker|plain data
only the bare prefix|${prefix}\0
a marker without its NUL at the end of the file|..${prefix}UNK
lower-case letters|${prefix}unk\0
two markers|${prefix}UNK\0${prefix}UNK\0
CASES

"$tool" "$program" XYZ 2>/dev/null
expect "refuses an unknown kind" 2 "$?"
"$tool" "$scratch/missing" DEB 2>/dev/null
expect "fails on a missing file" 1 "$?"

if [ $# -ge 2 ]; then
    expect "the built program holds one marker, UNK" UNK "$("$tool" --read "$2")"
fi

echo "$failures failed check(s)"
[ "$failures" -eq 0 ]
