#!/usr/bin/env bash
# Checks that the Debian packages build reproducibly: the source package of
# a commit is built a second time, in another folder, later, with another
# umask, locale and time zone, and every artefact that the build makes from
# the sources alone (the release tarball, .orig.tar.gz, .debian.tar.xz,
# .dsc, numnorm_*.deb and numnorm-dbgsym_*.deb) must have the same bytes as
# in the first build. (.buildinfo and .changes record the build's
# environment and date, so they differ by design.) When a file differs,
# diffoscope (Debian package diffoscope), if installed, says where.
#
#   packaging/check-reproducible.sh [FIRST_OUTPUT_DIR]
#
# FIRST_OUTPUT_DIR is the output of a packaging/build-deb.sh run (CI passes
# build/deb, built with umask 0022, TZ=UTC and no locale); without it the
# first build, of HEAD, is made here that way too, into
# build/reproducible/first. The second build is of the commit whose ID the
# first build's release tarball holds (git get-tar-commit-id). It builds
# under the profile nocheck (no test program is built or run, so it also
# shows that the profile changes no byte of the packages) and goes to
# build/reproducible/second/in/a/deeper/folder,
# with umask 0002, LC_ALL=C.UTF-8 and TZ=Pacific/Auckland. Two to three
# minutes per build.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_deb=$source_dir/packaging/build-deb.sh
scratch=$source_dir/build/reproducible

first=${1:-}
if [[ -z $first ]]; then
  first=$scratch/first
  echo "== first build: umask 0022, TZ=UTC, no locale, into $first"
  (umask 0022 && env -u LANG -u LANGUAGE -u LC_ALL TZ=UTC \
    bash "$build_deb" -o "$first")
fi
first=$(cd "$first" && pwd)
tarballs=("$first"/numnorm-[0-9]*.tar.gz)
# git get-tar-commit-id stops reading after the first header: gzip may end
# on a broken pipe.
commit=$({ gzip -dc "${tarballs[0]}" 2>/dev/null || true; } |
  git get-tar-commit-id) || {
  echo "FAIL: no release tarball with a commit ID in $first" >&2
  exit 1
}

second=$scratch/second/in/a/deeper/folder
echo "== second build of $commit: umask 0002, TZ=Pacific/Auckland," \
  "LC_ALL=C.UTF-8, build profile nocheck, into $second"
started=$SECONDS
(umask 0002 && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Pacific/Auckland \
  DEB_BUILD_OPTIONS="nocheck${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
  DEB_BUILD_PROFILES="nocheck${DEB_BUILD_PROFILES:+ $DEB_BUILD_PROFILES}" \
  bash "$build_deb" -o "$second" "$commit")
echo "second build: $((SECONDS - started)) s"

shopt -s nullglob
cd "$second"
artefacts=(numnorm-*.tar.gz numnorm_*.orig.tar.gz numnorm_*.debian.tar.xz
  numnorm_*.dsc numnorm_*.deb numnorm-dbgsym_*.deb)
if ((${#artefacts[@]} != 6)); then
  echo "FAIL: the second build made ${artefacts[*]:-nothing}, not the six" \
    "artefacts expected" >&2
  exit 1
fi
failures=0
for artefact in "${artefacts[@]}"; do
  if [[ ! -f $first/$artefact ]]; then
    echo "FAIL: the first build has no $artefact" >&2
    failures=$((failures + 1))
    continue
  fi
  (cd "$first" && sha256sum "$artefact" | sed 's|  |  first/|')
  sha256sum "$artefact" | sed 's|  |  second/|'
  if ! cmp -s "$first/$artefact" "$artefact"; then
    failures=$((failures + 1))
    echo "FAIL: $artefact differs between the two builds" >&2
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$scratch/$artefact.diffoscope.txt" \
        "$first/$artefact" "$artefact" >/dev/null || true
      echo "diffoscope's findings: $scratch/$artefact.diffoscope.txt" >&2
    else
      echo "(diffoscope, Debian package diffoscope, would say where)" >&2
    fi
  fi
done
if ((failures)); then
  echo "$failures artefact(s) differ between the two builds" >&2
  exit 1
fi
echo "the two builds gave the same bytes: ${artefacts[*]}"
