#!/usr/bin/env bash
# Builds the Debian source and binary packages of one commit the way a
# distribution does: the release tarball numnorm-VERSION.tar.gz made from
# the commit's tree (git archive, gzip -n: the same bytes every time), that
# tarball as numnorm_VERSION.orig.tar.gz, unpacked, its packaging/debian
# copied to debian/, then dpkg-buildpackage -us -uc (which runs every test of
# the project at build time unless DEB_BUILD_OPTIONS holds nocheck; under
# DEB_BUILD_PROFILES=nocheck no test program is built at all). Runs as any
# user: root is not needed. Two to three minutes on 2 cores with the tests,
# about one and a half without.
#
# VERSION is the newest numbered entry of CHANGELOG.md for a release. A
# commit whose CHANGELOG.md has entries under [Unreleased] is no release:
# its tarball and packages are named VERSION+gitYYYYMMDD.SHORTSHA
# (cmake/release-name.cmake), and the build's copy of the Debian changelog
# gets an UNRELEASED entry for that version from dch, dated by the commit.
# Needs cmake, git, dpkg-dev, and for a snapshot devscripts (dch) and
# faketime.
#
#   packaging/build-deb.sh [-o OUTPUT_DIR] [-d ARGUMENT]... [COMMIT]
#
# COMMIT defaults to HEAD, OUTPUT_DIR to build/deb. Each -d passes one more
# argument to dpkg-buildpackage: a cross build of the binary packages for
# armhf, say, is -d -aarmhf -d -Pcross,nocheck -d -B (no source package is
# made then, and the build dependencies are checked for that architecture).
# OUTPUT_DIR then holds the release tarball and its SHA256SUMS, the
# .orig.tar.gz, .debian.tar.xz, .dsc, numnorm_*.deb, numnorm-dbgsym_*.deb,
# .buildinfo and .changes of this build (those of earlier builds there are
# removed); the unpacked tree is removed after a build that succeeded.
# Installs nothing: the build dependencies (packaging/debian/control) must
# be there already (.ci/run installs them).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

out=$source_dir/build/deb
buildpackage_arguments=()
while getopts o:d: option; do
  case $option in
  o) out=$OPTARG ;;
  d) buildpackage_arguments+=("$OPTARG") ;;
  *)
    echo "usage: $0 [-o OUTPUT_DIR] [-d ARGUMENT]... [COMMIT]" >&2
    exit 2
    ;;
  esac
done
shift $((OPTIND - 1))
commit=$(git -C "$source_dir" rev-parse --verify "${1:-HEAD}^{commit}")

# Everything comes from the commit, not from the working tree: say so when
# the tree has changes that the packages will not hold.
if [[ -z ${1:-} ]] && [[ -n $(git -C "$source_dir" status --porcelain) ]]; then
  echo "warning: the working tree has uncommitted changes; the packages are" \
    "built from HEAD ($commit) without them" >&2
fi

# The name of the tarball and the packages: the version (the newest
# numbered entry of CHANGELOG.md) for a release, a snapshot's name
# (VERSION+gitYYYYMMDD.SHORTSHA) for a commit whose CHANGELOG.md has entries
# under [Unreleased] (cmake/release-name.cmake).
name=$(cmake -DSOURCE_DIR="$source_dir" -DCOMMIT="$commit" \
  -P "$source_dir/cmake/release-name.cmake")

mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$out/numnorm-$name
rm -rf "$tree"
# The files of earlier builds go, whatever their version: a snapshot's name
# changes with every commit, and the globs of the checks (numnorm_*.changes)
# must find this build's files alone.
rm -f "$out"/numnorm-[0-9]*.tar.gz "$out"/numnorm_* "$out"/numnorm-dbgsym_*

# The release tarball: git archive gives the commit's time to every file, no
# user names and the commit's ID in a pax header, and with tar.umask 0022
# the modes 0644 and 0755 (its default, 0002, would give 0664 and 0775,
# which the .debian.tar.xz would keep, so that a rebuild under umask 0022
# gave other bytes); gzip -n leaves out the file name and the time.
git -C "$source_dir" -c tar.umask=0022 archive --format=tar \
  --prefix="numnorm-$name/" "$commit" |
  gzip -9 -n >"$out/numnorm-$name.tar.gz"
cp "$out/numnorm-$name.tar.gz" "$out/numnorm_$name.orig.tar.gz"
# SHA256SUMS beside the release tarball, as beside the Windows zips, in the
# form sha256sum -c reads; checked again once the packages are built.
(cd "$out" && sha256sum "numnorm-$name.tar.gz" >SHA256SUMS)

# The files keep the modes of the tarball whatever the umask (tar applies
# it for a user other than root): the debian.tar.xz records them.
tar -xpzf "$out/numnorm_$name.orig.tar.gz" -C "$out"
cp -a "$tree/packaging/debian" "$tree/debian"
# A snapshot's Debian version needs an entry of its own on top of the
# changelog, here in the build's copy only (it is never committed), made by
# dch: the distribution UNRELEASED, signed by the Maintainer of
# debian/control, dated by the commit, so that SOURCE_DATE_EPOCH and every
# byte of the packages follow the commit. dch dates an entry by the clock:
# it runs under faketime, with that time fixed (-f: the clock stands; a
# plain faketime starts it there and lets it run, so that an entry made a
# second later bears another time), and out of any faketime
# that the whole build runs under (reprotest's), whose offset the inner one
# would add to; the file gets the commit's time too, and the mode of the
# other files (dch gives it 0664).
if [[ $name == *+git* ]]; then
  stamp=$(git -C "$source_dir" log -1 --format=%ct "$commit")
  (cd "$tree" && env -u LD_PRELOAD -u FAKETIME -u FAKETIME_SHARED TZ=UTC \
    faketime -f "$(TZ=UTC date -d "@$stamp" '+%Y-%m-%d %H:%M:%S')" \
    dch --controlmaint --preserve --newversion "$name-1" --distribution UNRELEASED \
    "Snapshot of commit $commit, with the changes under [Unreleased] in CHANGELOG.md." &&
    touch -d "@$stamp" debian/changelog && chmod 0644 debian/changelog)
fi

started=$SECONDS
(cd "$tree" && dpkg-buildpackage -us -uc -J2 "${buildpackage_arguments[@]}")
echo "dpkg-buildpackage: $((SECONDS - started)) s"
rm -rf "$tree"
(cd "$out" && sha256sum -c --strict SHA256SUMS)

# A source-only build (-d -S) makes no .deb, a binary-only one (-d -B) no
# .dsc: the files that this build made.
echo "in $out:"
(cd "$out" && ls -1 "numnorm-$name.tar.gz" SHA256SUMS numnorm_"$name"* &&
  find . -maxdepth 1 -name "numnorm-dbgsym_$name*" -printf '%P\n' | sort)
