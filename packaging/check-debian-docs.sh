#!/bin/sh
# Checks that the Debian packaging in packaging/debian/ agrees with the rest
# of the tree: its copyright file is what render-docs.sh makes of LICENSE
# today, and its changelog's newest entry is signed by the Maintainer of
# packaging/debian/control (that entry's version is the configure step's
# to check, beside project() in CMakeLists.txt). A test of every Linux
# build; under a second.
#
#   check-debian-docs.sh SOURCE_DIR
#
# After a change of LICENSE, make the copyright file again with
#   sh packaging/render-docs.sh copyright LICENSE packaging/debian/copyright
# For a release, add its entry on top of packaging/debian/changelog (dch -v
# VERSION-1, or by hand), in Debian's words: what changed in the package.
set -u
source_dir=$1
debian=$source_dir/packaging/debian
maintainer=$(sed -n 's/^Maintainer: //p' "$debian/control")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {
  sh "$source_dir/packaging/render-docs.sh" "$@"
}
if ! render copyright "$source_dir/LICENSE" "$work/copyright"; then
  fail "render-docs.sh could not make the copyright file"
elif ! diff -u "$debian/copyright" "$work/copyright" >&2; then
  fail "packaging/debian/copyright is not LICENSE as it is now (- committed, + made)"
fi

[ -n "$maintainer" ] || fail "packaging/debian/control names no Maintainer"
# The newest entry's trailer line: " -- Maintainer  date".
signature=$(sed -n '/^ -- /{s/^ -- \(.*\)  [^ ].*$/\1/p;q}' "$debian/changelog")
[ "$signature" = "$maintainer" ] ||
  fail "packaging/debian/changelog's newest entry is signed '$signature'," \
    "not by the Maintainer '$maintainer'"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of packaging/debian failed" >&2
  exit 1
fi
echo "packaging/debian: the copyright file and the changelog's signature agree"
