#!/usr/bin/env bash
# Checks the configure step's check of the version: a tree is configured
# only when the project() version of CMakeLists.txt, the newest numbered
# entry of CHANGELOG.md and the newest entry of packaging/debian/changelog
# (with the Debian revision 1) agree, and a refusal names all three. Each
# case configures a copy of those three files alone, one of them changed:
# a copy whose versions agree gets past the check and stops at the first
# folder that it lacks. A test of every Linux build: seven configure steps,
# 5 s on a quiet machine.
#
#   check-project-version.sh SOURCE_DIR CMAKE GENERATOR
set -uo pipefail
source_dir=$1 cmake=$2 generator=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version=$(sed -n 's/^project(numnorm VERSION \([0-9][0-9.]*\)[ )].*/\1/p' \
  "$source_dir/CMakeLists.txt")
[[ -n $version ]] || {
  echo "FAIL: no 'project(numnorm VERSION ...' in $source_dir/CMakeLists.txt" >&2
  exit 1
}

# The cases: a name, the file changed, the sed program that changes it,
# whether the configure step must refuse the copy, and for a refusal the
# three versions that its message names (project, CHANGELOG.md, Debian).
cases=(
  "as committed|||agree"
  "entries under Unreleased|CHANGELOG.md|s/^## \[Unreleased\]$/&\n\n### Fixed\n\n- Something./|agree"
  "CHANGELOG.md one ahead|CHANGELOG.md|0,/^## \[[0-9]/s/^## \[[0-9][0-9.]*\]/## [9.9.9]/|refuse|$version 9.9.9 $version-1"
  "CHANGELOG.md without its newest entry|CHANGELOG.md|0,/^## \[[0-9]/s/^## \[[0-9][0-9.]*\]/## [Draft]/|refuse|$version OLDER $version-1"
  "Debian changelog one ahead|packaging/debian/changelog|1s/([^)]*)/(9.9.9-1)/|refuse|$version $version 9.9.9-1"
  "Debian revision 2|packaging/debian/changelog|1s/-1)/-2)/|refuse|$version $version $version-2"
  "project() one ahead|CMakeLists.txt|s/^project(numnorm VERSION [0-9.]*/project(numnorm VERSION 9.9.9/|refuse|9.9.9 $version $version-1"
)
number=0
for case in "${cases[@]}"; do
  IFS='|' read -r name file program expected versions <<<"$case"
  number=$((number + 1))
  copy=$work/$number
  mkdir -p "$copy/packaging/debian"
  cp "$source_dir/CMakeLists.txt" "$source_dir/CHANGELOG.md" "$copy/"
  cp "$source_dir/packaging/debian/changelog" "$copy/packaging/debian/"
  if [[ -n $file ]]; then
    sed -i -e "$program" "$copy/$file"
    cmp -s "$source_dir/$file" "$copy/$file" && fail "$name: sed changed nothing in $file"
  fi
  "$cmake" -G "$generator" -S "$copy" -B "$copy/build" >"$copy.log" 2>&1
  status=$?
  # CMake folds long messages: one line, one space between words.
  log=$(tr -s ' \n' '  ' <"$copy.log")
  refused=no
  [[ $log == *"The versions disagree"* ]] && refused=yes
  case $expected in
  agree)
    [[ $refused == no ]] || fail "$name: refused: $log"
    # Past the check: the copy lacks the folders of the sources.
    [[ $log == *"is not an existing directory"* ]] ||
      fail "$name: the configure step did not get past the check (status $status): $log"
    ;;
  refuse)
    read -r project changelog debian <<<"$versions"
    if [[ $changelog == OLDER ]]; then
      # The next numbered entry down is the newest then.
      changelog=$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' "$copy/CHANGELOG.md" | head -n 1)
    fi
    message="The versions disagree: project() in CMakeLists.txt says $project,"
    message+=" the newest numbered entry of CHANGELOG.md '$changelog' and the"
    message+=" newest entry of packaging/debian/changelog '$debian' (expected $project-1)."
    if ((status == 0)); then
      fail "$name: configured, exit status 0"
    elif [[ $log != *"$message"* ]]; then
      fail "$name: exit status $status without the message '$message': $log"
    fi
    ;;
  esac
done

if ((failures)); then
  echo "$failures check(s) of the version check failed" >&2
  exit 1
fi
echo "the version check: ${#cases[@]} cases as expected"
