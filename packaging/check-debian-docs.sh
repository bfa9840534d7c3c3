#!/bin/sh
# Checks that the Debian packaging in packaging/debian/ agrees with the rest
# of the tree: its changelog and copyright file are what render-docs.sh makes
# of CHANGELOG.md and LICENSE today, its changelog's newest version is the
# project's, signed by the Maintainer of packaging/debian/control. A test of
# every Linux build; under a second.
#
#   check-debian-docs.sh SOURCE_DIR VERSION
#
# After a release's entry in CHANGELOG.md, make both files again with
#   sh packaging/render-docs.sh changelog CHANGELOG.md \
#     "numnorm developers <numnorm@example.org>" packaging/debian/changelog
#   sh packaging/render-docs.sh copyright LICENSE packaging/debian/copyright
set -u
source_dir=$1 version=$2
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
if ! render changelog "$source_dir/CHANGELOG.md" "$maintainer" "$work/changelog"; then
  fail "render-docs.sh could not make the changelog"
elif ! diff -u "$debian/changelog" "$work/changelog" >&2; then
  fail "packaging/debian/changelog is not CHANGELOG.md as it is now (- committed, + made)"
fi
if ! render copyright "$source_dir/LICENSE" "$work/copyright"; then
  fail "render-docs.sh could not make the copyright file"
elif ! diff -u "$debian/copyright" "$work/copyright" >&2; then
  fail "packaging/debian/copyright is not LICENSE as it is now (- committed, + made)"
fi

newest=$(sed -n '1s/^numnorm (\([^)]*\)).*/\1/p' "$debian/changelog")
[ "$newest" = "$version-1" ] ||
  fail "packaging/debian/changelog's newest version is '$newest', expected $version-1"
[ -n "$maintainer" ] || fail "packaging/debian/control names no Maintainer"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of packaging/debian failed" >&2
  exit 1
fi
echo "packaging/debian: changelog, copyright and version $version-1 agree"
