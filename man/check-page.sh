#!/bin/sh
# Checks the built manual page: groff renders it without a single warning,
# it shows the project's version, and its example is what numnorm really
# makes of those lines. Under a second. groff, not mandoc -Tlint, because
# groff renders the page for man(1) and for the Windows MANUAL.txt; the
# version and the example are what no tool checks.
#
#   check-page.sh PAGE VERSION [EMULATOR] NUMNORM
#
# (A cross build's program runs under the emulator CMake names.)
set -u
page=$1 version=$2
shift 2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! command -v groff >/dev/null 2>&1; then
  echo "FAIL: groff is missing (Debian package groff-base)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. Rendering: -ww turns on every warning; any line on standard error fails.
groff -man -Tutf8 -ww -z "$page" 2>"$work/warnings"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/warnings" ]; then
  fail "groff -man -Tutf8 -ww exit status $status, warnings:"
  cat "$work/warnings" >&2
fi

# 2. The version in the page footer, and no placeholder left unfilled.
shown=$(sed -n 's/^\.TH .*"numnorm \([^"]*\)".*/\1/p' "$page")
[ "$shown" = "$version" ] || fail "page shows version '$shown', project is '$version'"
if grep -n '@[A-Za-z_]*@' "$page" >&2; then
  fail "placeholders left in the page"
fi

# 3. The example: the left column through numnorm gives the right column.
awk '/^\.SS Example/ { on = 1 }
     on && /^\.EE/ { exit }
     on && inside { print }
     on && /^\.EX/ { inside = 1 }' "$page" |
  sed 's/\\-/-/g' >"$work/example"
row='^(.*[^ ])? {2,}([0-9]+( [0-9]+)*)$'
sed -E "s/$row/\\1/" "$work/example" >"$work/in.txt"
sed -E "s/$row/\\2/; t; s/.*//" "$work/example" |
  awk '{ printf "%s\r\n", $0 }' >"$work/expected"
if [ "$(wc -l <"$work/example")" -lt 5 ]; then
  fail "found only $(wc -l <"$work/example") example lines"
fi
"$@" "$work/in.txt" "$work/out.txt" >/dev/null
status=$?
if [ "$status" -ne 0 ]; then
  fail "numnorm on the example lines: exit status $status"
elif ! cmp -s "$work/expected" "$work/out.txt"; then
  fail "the example in the page is not what numnorm writes"
  paste "$work/in.txt" "$work/expected" "$work/out.txt" | od -c >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $page failed" >&2
  exit 1
fi
echo "$page: renders without warnings, version $version, the example agrees"
