#!/usr/bin/env bash
# Checks the names that packaging/build-deb.sh gives a commit's tarball and
# packages: the project version for a release, VERSION+gitYYYYMMDD.SHORTSHA
# for a commit with entries under [Unreleased] in CHANGELOG.md, with an
# UNRELEASED entry for it on top of the build's Debian changelog. Each case
# is a small repository made here (CMakeLists.txt, CHANGELOG.md,
# packaging/debian and the scripts under test); dpkg-buildpackage is
# replaced by a stand-in that keeps the changelog it was given and leaves
# empty .deb files. A test of every Linux build; a few seconds. Skipped
# (status 77) without git.
#
#   check-release-names.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
command -v git >/dev/null || {
  echo "git is not installed: skipped"
  exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-in for dpkg-buildpackage, run in the unpacked tree.
mkdir "$work/bin"
cat >"$work/bin/dpkg-buildpackage" <<'EOF'
#!/bin/sh
set -e
version=$(sed -n '1s/^numnorm (\([^)]*\)).*/\1/p' debian/changelog)
cp debian/changelog "../changelog.seen"
: >"../numnorm_${version}_amd64.deb"
: >"../numnorm-dbgsym_${version}_amd64.deb"
EOF
chmod +x "$work/bin/dpkg-buildpackage"

export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=A GIT_AUTHOR_EMAIL=a@example.org
export GIT_COMMITTER_NAME=C GIT_COMMITTER_EMAIL=c@example.org
# The author's date is another day, and the committer's date another day in
# UTC than in its own zone: the snapshot is dated by the commit in UTC.
export GIT_AUTHOR_DATE=2026-01-01T12:00:00+00:00
export GIT_COMMITTER_DATE=2026-12-14T22:30:00-05:00
maintainer='Tess Ter <tess@example.org>'
debian_changelog="numnorm (2.3.4-1) unstable; urgency=medium

  * Initial release.

 -- $maintainer  Mon, 14 Dec 2026 00:00:00 +0000"

# make_repo NAME UNRELEASED_PART: a repository of version 2.3.4 whose
# CHANGELOG.md has UNRELEASED_PART (lines, \n between them) under
# [Unreleased]; prints the commit's ID.
make_repo() {
  local repo=$work/$1
  mkdir -p "$repo/packaging/debian"
  printf 'project(numnorm VERSION 2.3.4 LANGUAGES CXX)\n' >"$repo/CMakeLists.txt"
  printf '# Changelog\n\n## [Unreleased]\n%b\n## [2.3.4] - 2026-12-01\n\n- Something.\n' \
    "$2" >"$repo/CHANGELOG.md"
  printf '%s\n' "$debian_changelog" >"$repo/packaging/debian/changelog"
  printf 'Source: numnorm\nMaintainer: %s\n' "$maintainer" >"$repo/packaging/debian/control"
  cp "$source_dir/packaging/build-deb.sh" "$repo/packaging/"
  [[ ! -f $source_dir/packaging/release-name.sh ]] ||
    cp "$source_dir/packaging/release-name.sh" "$repo/packaging/"
  git -C "$repo" init -q
  git -C "$repo" add -A
  git -C "$repo" commit -q -m fixture
  git -C "$repo" rev-parse HEAD
}

# The cases: the repository, what is under [Unreleased], and whether that
# makes the commit a snapshot.
cases=(
  "release|\n|no"
  "release-blank-lines|\n\n\n|no"
  "snapshot|\n### Added\n\n- A change.\n|yes"
  "snapshot-heading-only|\n### Fixed\n|yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name unreleased snapshot <<<"$case"
  commit=$(make_repo "$name" "$unreleased")
  expected=2.3.4
  [[ $snapshot == no ]] || expected=2.3.4+git20261215.${commit:0:7}
  out=$work/$name-out
  # Another time zone and locale than UTC and C: the name must not follow.
  if ! PATH=$work/bin:$PATH TZ=Pacific/Auckland LC_ALL=C.UTF-8 \
    bash "$work/$name/packaging/build-deb.sh" -o "$out" >"$work/$name.log" 2>&1; then
    fail "$name: build-deb.sh failed:"
    sed 's/^/  /' "$work/$name.log" >&2
    continue
  fi
  for file in "numnorm-$expected.tar.gz" "numnorm_$expected.orig.tar.gz" \
    "numnorm_${expected}-1_amd64.deb" "numnorm-dbgsym_${expected}-1_amd64.deb"; do
    [[ -f $out/$file ]] || fail "$name: no $file; build-deb.sh made:" \
      "$(cd "$out" && echo *)"
  done
  if [[ $snapshot == yes && -e $out/numnorm-2.3.4.tar.gz ]]; then
    fail "$name: a commit with entries under [Unreleased] gave numnorm-2.3.4.tar.gz"
  fi
  [[ ! -f $out/numnorm-$expected.tar.gz ]] ||
    [[ $(tar -tzf "$out/numnorm-$expected.tar.gz" | head -n 1) == "numnorm-$expected/" ]] ||
    fail "$name: the tarball's folder is not numnorm-$expected/"

  # The Debian changelog that dpkg-buildpackage saw.
  expected_changelog=$debian_changelog
  if [[ $snapshot == yes ]]; then
    expected_changelog="numnorm ($expected-1) UNRELEASED; urgency=medium

  * Snapshot of commit $commit, with the
    changes under [Unreleased] in CHANGELOG.md.

 -- $maintainer  Tue, 15 Dec 2026 03:30:00 +0000

$debian_changelog"
  fi
  if [[ ! -f $out/changelog.seen ]]; then
    fail "$name: dpkg-buildpackage did not run"
  elif ! diff -u <(printf '%s\n' "$expected_changelog") "$out/changelog.seen" >&2; then
    fail "$name: the build's debian/changelog is not as expected (- expected, + made)"
  fi
  # The committed changelog is left as it was.
  [[ $(git -C "$work/$name" status --porcelain) == "" ]] ||
    fail "$name: the build changed the repository"
done

# The same commit gives the same name in another clone.
git clone -q "$work/snapshot" "$work/snapshot-clone"
commit=$(git -C "$work/snapshot" rev-parse HEAD)
for repo in snapshot snapshot-clone; do
  [[ $(sh "$work/$repo/packaging/release-name.sh" "$work/$repo" "$commit" 2>&1) == \
    "2.3.4+git20261215.${commit:0:7}" ]] || fail "$repo: another name for $commit"
done

# A tree outside git: a release keeps its version, a snapshot has no name,
# also where its folder lies in another repository (an unpacked tarball in
# a clone).
for name in release snapshot; do
  rm -rf "$work/$name/.git"
done
mv "$work/snapshot" "$work/snapshot-clone/unpacked"
ln -s "snapshot-clone/unpacked" "$work/snapshot"
for name in release snapshot; do
  printed=$(sh "$work/$name/packaging/release-name.sh" "$work/$name" 2>/dev/null)
  status=$?
  case $name in
  release) [[ $status == 0 && $printed == 2.3.4 ]] ||
    fail "release without git: status $status, printed '$printed', not 0 and 2.3.4" ;;
  snapshot) [[ $status != 0 && -z $printed ]] ||
    fail "snapshot without git: status $status, printed '$printed'; it must fail" ;;
  esac
done

if ((failures)); then
  echo "$failures check(s) of the release names failed" >&2
  exit 1
fi
echo "release names: ${#cases[@]} cases as expected"
