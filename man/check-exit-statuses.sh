#!/bin/sh
# Holds the three lists of exit statuses together. The manual page's EXIT
# STATUS list (man/numnorm.1.in) is the one written by hand; README.md's
# table must be what packaging/render-docs.sh makes of it today, and the
# Windows MANUAL.txt must take its table from it when the Windows build
# configures: its template packaging/windows/MANUAL.txt.in holds the
# placeholder that windows.cmake fills in, under "6. Exit status", and no
# table row of its own. Under a second.
#
#   check-exit-statuses.sh SOURCE_DIR
#
# After a change of the page's list, make README.md's table again with
#   sh packaging/render-docs.sh exit-statuses markdown man/numnorm.1.in OUT
# and put OUT in place of the table under "Exit status" in README.md.
set -u
source_dir=$1
page=$source_dir/man/numnorm.1.in
readme=$source_dir/README.md
manual=$source_dir/packaging/windows/MANUAL.txt.in

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { # FORMAT OUT
  sh "$source_dir/packaging/render-docs.sh" exit-statuses "$1" "$page" "$2"
}

# The page's list, in both forms: each entry must render.
render windows "$work/windows" ||
  fail "render-docs.sh cannot make MANUAL.txt's table from $page"

# README.md: the table from its header line to the first line that is not a
# table row, the same lines as the page's list gives.
if render markdown "$work/markdown"; then
  awk '/^\| Status \| Meaning \|$/ { on = 1 }
       on && !/^\|/ { exit }
       on { print }' "$readme" >"$work/readme"
  if [ ! -s "$work/readme" ]; then
    fail "README.md has no '| Status | Meaning |' table"
  elif ! diff -u "$work/markdown" "$work/readme" >&2; then
    fail "README.md's exit-status table is not the manual page's list" \
      "(- made from the page, + README.md)"
  fi
else
  fail "render-docs.sh cannot make README.md's table from $page"
fi

# MANUAL.txt.in: section 6 up to section 7 holds the placeholder on a line
# of its own, once, and no status row or table header written by hand.
awk '/^6\. Exit status$/ { on = 1 }
     /^7\. / { on = 0 }
     on { print }' "$manual" >"$work/manual"
placeholders=$(grep -c '^@numnorm_doc_exit_statuses@$' "$work/manual")
if [ "$placeholders" -ne 1 ]; then
  fail "MANUAL.txt.in's '6. Exit status' holds the line" \
    "@numnorm_doc_exit_statuses@ $placeholders times, not once"
fi
if grep -n -E '^ *[0-9]{1,3} {2,}[^ ]|Status +Meaning' "$work/manual" >&2; then
  fail "MANUAL.txt.in writes rows of the exit-status table itself;" \
    "they come from the manual page"
fi
if [ "$(grep -c '@numnorm_doc_exit_statuses@' "$manual")" -ne "$placeholders" ]; then
  fail "MANUAL.txt.in fills in the exit-status table outside '6. Exit status'"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the exit statuses failed" >&2
  exit 1
fi
echo "exit statuses: README.md and MANUAL.txt take the manual page's list"
