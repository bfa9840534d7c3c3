#!/usr/bin/env bash
# Checks the Debian packages that cpack made in a build of the release preset,
# numnorm and numnorm-dbgsym (about a minute, most of it lintian's):
# lintian's view of them, their metadata, their files, the hardening of the
# program, and the installed program, its failure report resolved through
# the debug-symbols package, and the manual page, run from the packages
# unpacked into a temporary root.
#
#   packaging/check-deb.sh BUILD_DIR     (e.g. build/release)
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the package should say, from the sources and the build's cache.
version=$(cat "$build/version.txt")
maintainer=$(sed -n 's/^NUMNORM_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || fail "no version in $build/version.txt"
[[ -n $maintainer ]] || fail "no NUMNORM_MAINTAINER in $build/CMakeCache.txt"

shopt -s nullglob
debs=("$build"/numnorm_*.deb)
ddebs=("$build"/numnorm-dbgsym_*.ddeb)
if ((${#debs[@]} != 1 || ${#ddebs[@]} != 1)); then
  echo "FAIL: expected one numnorm_*.deb and one numnorm-dbgsym_*.ddeb" \
    "in $build, found ${#debs[@]} and ${#ddebs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
ddeb=${ddebs[0]}
[[ $(basename "$deb") == "numnorm_${version}_${arch}.deb" ]] ||
  fail "file name $(basename "$deb"), expected numnorm_${version}_${arch}.deb"
[[ $(basename "$ddeb") == "numnorm-dbgsym_${version}_${arch}.ddeb" ]] ||
  fail "file name $(basename "$ddeb"), expected numnorm-dbgsym_${version}_${arch}.ddeb"

# lintian, pedantic and with its informational tags, on both packages at
# once (so that it sees them as coming from one source). No error or
# warning; an informational or pedantic tag only if it is listed here, with
# the reason it stays.
accepted=(
  # The only call of a function that glibc can fortify is read(2) into a
  # buffer whose size the compiler cannot know, so it stays read, not
  # __read_chk. The flag is in effect: memcpy calls of known sizes became
  # __memcpy_chk (checked below), which lintian does not count.
  hardening-no-fortify-functions
)
if ! command -v lintian >/dev/null; then
  fail "lintian is missing (Debian package lintian)"
else
  echo "== lintian -I --pedantic $(basename "$deb") $(basename "$ddeb")"
  # lintian says on standard error that it runs as root; that is no finding.
  findings=$(lintian -I --pedantic "$deb" "$ddeb" 2>/dev/null) || true
  [[ -z $findings ]] || echo "$findings"
  while read -r severity package tag rest; do
    [[ -n $severity ]] || continue
    case $severity in
    E: | W:) fail "lintian: $severity $package $tag $rest" ;;
    *)
      [[ " ${accepted[*]} " == *" $tag "* ]] ||
        fail "lintian: $severity $package $tag $rest is not an accepted finding"
      ;;
    esac
  done <<<"$findings"
fi

# Metadata.
echo "== dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local actual
  actual=$(field "$1")
  [[ $actual == "$2" ]] || fail "$1 is '$actual', expected '$2'"
}
expect_field Package numnorm
expect_field Version "$version"
expect_field Maintainer "$maintainer"
expect_field Architecture "$arch"
expect_field Section utils
[[ -n $(field Description) ]] || fail "Description is empty"

echo "== dpkg-deb -I $(basename "$ddeb")"
dpkg-deb -I "$ddeb"
dfield() { dpkg-deb -f "$ddeb" "$1"; }
for check in "Package numnorm-dbgsym" "Source numnorm" "Version $version" \
  "Architecture $arch" "Section debug" "Depends numnorm (= $version)" \
  "Auto-Built-Package debug-symbols"; do
  name=${check%% *} expected=${check#* }
  [[ $(dfield "$name") == "$expected" ]] ||
    fail "numnorm-dbgsym: $name is '$(dfield "$name")', expected '$expected'"
done

# Files: the program, its Debian changelog and copyright file and the
# compressed manual page; the debug file under its build ID and the link to
# numnorm's documentation.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
files=$(cd "$root" && find . ! -type d | sort | tr '\n' ' ')
expected_files="./usr/bin/numnorm ./usr/share/doc/numnorm/changelog.gz \
./usr/share/doc/numnorm/copyright ./usr/share/man/man1/numnorm.1.gz "
[[ $files == "$expected_files" ]] ||
  fail "numnorm holds '$files', expected '$expected_files'"
dbgsym_root=$root/dbgsym
mkdir "$dbgsym_root"
dpkg -x "$ddeb" "$dbgsym_root"

numnorm=$root/usr/bin/numnorm
page=$root/usr/share/man/man1/numnorm.1.gz
build_id=$(readelf -n "$numnorm" | sed -n 's/^ *Build ID: *//p')
debug_file=usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
[[ ${#build_id} -ge 16 ]] || fail "the program has no build ID"
[[ $(dfield Build-Ids) == "$build_id" ]] ||
  fail "numnorm-dbgsym: Build-Ids '$(dfield Build-Ids)', the program's is $build_id"
dbgsym_files=$(cd "$dbgsym_root" && find . ! -type d | sort | tr '\n' ' ')
[[ $dbgsym_files == "./$debug_file ./usr/share/doc/numnorm-dbgsym " ]] ||
  fail "numnorm-dbgsym holds '$dbgsym_files', expected './$debug_file ./usr/share/doc/numnorm-dbgsym '"
[[ $(readlink "$dbgsym_root/usr/share/doc/numnorm-dbgsym") == numnorm ]] ||
  fail "numnorm-dbgsym: /usr/share/doc/numnorm-dbgsym is no link to numnorm"

# The dependencies are those of the libraries the program needs, whatever
# way it is linked: every needed library's package is in Depends, and every
# package in Depends provides a needed library.
package_of() {
  local path=$1
  { dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null |
    head -n 1 | sed 's/:.*//'
}
needed=$(ldd "$numnorm" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' |
  while read -r library; do
    owner=$(package_of "$library")
    [[ -n $owner ]] || echo "?$library"
    echo "$owner"
  done | sort -u | tr '\n' ' ')
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g; /^$/d' |
  sort -u | tr '\n' ' ')
[[ $needed == "$depends" ]] ||
  fail "Depends lists '$depends', the libraries the program needs come from '$needed'"
echo "Depends: $(field Depends) (the packages of the needed libraries: $needed)"

# And the link mode (NUMNORM_LINK in CMakeLists.txt) shows in what the
# program needs: by default only the C library is shared.
link=$(sed -n 's/^NUMNORM_LINK:STRING=//p' "$build/CMakeCache.txt")
needed=$(readelf -d "$numnorm" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case $link in
  dynamic) [[ $needed == *libstdc++.so.6* ]] || fail "the program needs '$needed'" ;;
  static-runtime) [[ $needed != *libstdc++* && $needed != *libgcc_s* && $needed != *libm.so* ]] ||
    fail "the program needs '$needed': the C++ run-time should be in it" ;;
  static | static-pie) [[ -z $needed ]] || fail "the program needs '$needed'" ;;
esac

# Stripped, hardened as dpkg-buildflags asks: PIE, full RELRO (relro and
# bindnow), stack protector, fortified functions.
description=$(file -b "$numnorm")
[[ $description == *", stripped"* && $description != *"debug_info"* ]] ||
  fail "the packed program is not stripped: $description"
if readelf -SW "$numnorm" | grep -qE '\.(symtab|debug_info|comment) '; then
  fail "the packed program keeps a symbol table, debug information or .comment"
fi
readelf -hW "$numnorm" | grep -q 'Type: *DYN' || fail "the program is not PIE"
readelf -dW "$numnorm" | grep -q 'FLAGS_1.*NOW.*PIE\|FLAGS_1.*PIE.*NOW' ||
  fail "the program is not linked with -z now as PIE"
readelf -lW "$numnorm" | grep -q GNU_RELRO || fail "the program has no RELRO segment"
symbols=$(nm -D --undefined-only "$numnorm")
[[ $symbols == *__stack_chk_fail* ]] || fail "the program has no stack protector"
[[ $symbols == *_chk@* ]] || fail "the program calls no fortified function"

# The documents: the copyright file is the licence in the machine-readable
# format, the changelog a Debian changelog of this version.
copyright=$root/usr/share/doc/numnorm/copyright
head -n 1 "$copyright" | grep -qx \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
sed -n '/^License: Expat$/,$ { /^License:/d; s/^ //; s/^\.$//; p }' "$copyright" |
  cmp -s - <(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE") ||
  fail "the licence text in the copyright file differs from LICENSE"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" \
  "$copyright" || fail "the copyright file lacks the copyright line of LICENSE"
changelog_version=$(zcat "$root/usr/share/doc/numnorm/changelog.gz" |
  dpkg-parsechangelog -l - -S Version) || fail "the changelog does not parse"
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's newest version is '$changelog_version', expected $version"

# The installed program on the README's example: output and console bytes.
work=$root/work
mkdir "$work"
status=0
"$numnorm" "$source_dir/examples/phone-list.txt" "$work/phone-list.out" \
  >"$work/console" || status=$?
((status == 0)) || fail "numnorm on examples/phone-list.txt: exit status $status"
if ! cmp "$source_dir/examples/phone-list.expected" "$work/phone-list.out"; then
  fail "output differs from examples/phone-list.expected"
  od -c "$work/phone-list.out" >&2
fi
printf '1\r2\r3\r4\r5\r6\r7\r\r\n' >"$work/console.expected"
cmp "$work/console.expected" "$work/console" ||
  fail "console differs: $(od -An -c "$work/console")"

# A failure report from the installed (stripped) program resolves to a
# source line through the debug-symbols package. The address is the one this
# run reports, never a fixed one.
status=0
"$numnorm" "$work/missing.txt" "$work/missing.out" >"$work/report" || status=$?
report=$(tr -d '\r\n' <"$work/report")
((status == 2)) || fail "missing input: exit status $status, expected 2"
[[ ! -e $work/missing.out ]] || fail "missing input: the output was created"
source_line() {  # a file of src/ and a line number
  [[ $1 =~ ^$source_dir/src/.*\.(cpp|h):[1-9][0-9]*( \(discriminator [0-9]+\))?$ ]]
}
if [[ $report =~ ^Runtime\ error\ {3}2\ at\ ([0-9A-F]{8})$ ]]; then
  address=0x${BASH_REMATCH[1]}
  echo "report '$report'"
  # The stripped program alone names no line (unless this machine has the
  # debug file installed already).
  if [[ ! -e /$debug_file ]]; then
    where=$(addr2line -e "$numnorm" "$address")
    [[ $where == "??:0" || $where == "??:?" ]] ||
      fail "the stripped program alone resolves $address to '$where'"
    echo "addr2line -e usr/bin/numnorm $address (numnorm alone): $where"
  fi
  # With the debug file named, as it lies in the unpacked numnorm-dbgsym.
  where=$(addr2line -e "$dbgsym_root/$debug_file" "$address")
  source_line "$where" ||
    fail "addr2line -e $debug_file $address gives '$where', not a source line"
  echo "addr2line -e /$debug_file $address: $where"
  # As installed: addr2line -e /usr/bin/numnorm finds the debug file by the
  # program's build ID under /usr/lib/debug. The unpacked /usr/lib/debug is
  # mounted there in a mount namespace of this check alone (root only).
  if [[ $(id -u) == 0 ]] && unshare -m true 2>/dev/null && [[ -d /usr/lib/debug ]]; then
    where=$(unshare -m sh -c 'mount --bind "$1" /usr/lib/debug &&
      addr2line -e "$2" "$3"' sh "$dbgsym_root/usr/lib/debug" "$numnorm" "$address") ||
      fail "could not mount the unpacked /usr/lib/debug for addr2line"
    source_line "$where" ||
      fail "addr2line -e /usr/bin/numnorm $address with numnorm-dbgsym gives '$where'"
    echo "addr2line -e /usr/bin/numnorm $address (numnorm-dbgsym in /usr/lib/debug): $where"
  else
    echo "not checked: addr2line through /usr/lib/debug (needs root, unshare and /usr/lib/debug)"
  fi
else
  fail "missing input: report '$report'"
fi

# The manual page as installed: compressed, the version, no groff warning,
# and man shows it.
gzip -t "$page" || fail "$page is not a valid gzip file"
zcat "$page" | grep -q "^\.TH NUMNORM 1 .*\"numnorm $version\"" ||
  fail "the manual page does not show version $version"
warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) ||
  fail "groff failed on the installed page"
[[ -z $warnings ]] || fail "groff warnings: $warnings"
shown=$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>&1) || fail "man -l failed"
[[ $shown == *"normalise a text file of numbers"* ]] ||
  fail "man -l does not show the NAME line"

if ((failures)); then
  echo "$failures check(s) of $(basename "$deb") failed" >&2
  exit 1
fi
echo "$(basename "$deb") and $(basename "$ddeb"): lintian, metadata, files," \
  "hardening, program, failure report and manual page are right"
