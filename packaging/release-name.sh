#!/bin/sh
# Prints the version that the release tarball, the Debian packages and the
# Windows zips of a tree are named with, so that only a released tree gets a
# release's name (under a second):
#
#   release-name.sh SOURCE_DIR [COMMIT]
#
# The tree is COMMIT's in the repository SOURCE_DIR (CHANGELOG.md and
# CMakeLists.txt as the commit holds them), or without COMMIT the files in
# SOURCE_DIR as they are, identified by the commit HEAD there.
#
# A tree whose CHANGELOG.md has nothing under "## [Unreleased]" (no line but
# blank ones before the next "## [" heading) is the release of the project
# version in CMakeLists.txt: it prints that version, 1.1.0. A tree with
# entries there is a snapshot of development after that version: it prints
# VERSION+gitYYYYMMDD.SHORTSHA, 1.1.0+git20261214.0123abc, the date the
# commit's committer date in UTC and SHORTSHA the first 7 hex digits of its
# ID, the same on any machine and in any clone; Debian sorts it after
# VERSION. A snapshot outside a git repository has no name: it fails.
set -eu
source_dir=$1
commit=${2:-}

if [ -n "$commit" ]; then
  commit=$(git -C "$source_dir" rev-parse --verify --quiet "$commit^{commit}") || {
    echo "release-name.sh: no commit '$2' in $source_dir" >&2
    exit 1
  }
  read_file() { git -C "$source_dir" show "$commit:$1"; }
else
  read_file() { cat "$source_dir/$1"; }
fi

version=$(read_file CMakeLists.txt |
  sed -n 's/^project(numnorm VERSION \([0-9][0-9.]*\)[ )].*/\1/p')
if [ -z "$version" ]; then
  echo "release-name.sh: no 'project(numnorm VERSION ...' in CMakeLists.txt" >&2
  exit 1
fi

# The lines under "## [Unreleased]" up to the next heading of that level
# that are not blank.
unreleased=$(read_file CHANGELOG.md | awk '
  /^## \[/ { inside = ($0 ~ /^## \[Unreleased\][ \t]*$/); next }
  inside && NF { n++ }
  END { print n + 0 }')
if [ "$unreleased" -eq 0 ]; then
  echo "$version"
  exit 0
fi

# The tree's own repository, not one that holds an unpacked tarball.
if [ -z "$commit" ]; then
  top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) || top=
  # shellcheck disable=SC2015 # a failure of any step leaves no name
  [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ] &&
    commit=$(git -C "$source_dir" rev-parse --verify --quiet 'HEAD^{commit}') || {
    echo "release-name.sh: CHANGELOG.md has entries under [Unreleased], so" \
      "this tree is no release of $version, and without a git repository" \
      "in $source_dir it has no snapshot name either" >&2
    exit 1
  }
fi
day=$(TZ=UTC git -C "$source_dir" log -1 --format=%cd \
  --date=format-local:%Y%m%d "$commit")
echo "$version+git$day.$(echo "$commit" | cut -c1-7)"
