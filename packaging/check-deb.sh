#!/usr/bin/env bash
# Checks the Debian package that cpack made in a build of the release preset:
# its metadata, its files, and the installed program and manual page, run
# from the package unpacked into a temporary root.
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
version=$(sed -n 's/^project(numnorm VERSION \([0-9.]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")
maintainer=$(sed -n 's/^NUMNORM_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || fail "no project(numnorm VERSION ...) in CMakeLists.txt"
[[ -n $maintainer ]] || fail "no NUMNORM_MAINTAINER in $build/CMakeCache.txt"

shopt -s nullglob
debs=("$build"/numnorm_*.deb)
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one numnorm_*.deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
[[ $(basename "$deb") == "numnorm_${version}_${arch}.deb" ]] ||
  fail "file name $(basename "$deb"), expected numnorm_${version}_${arch}.deb"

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
# Dependencies as the link mode (NUMNORM_LINK in CMakeLists.txt) makes them:
# by default only the C library is shared, the C++ run-time is in the program.
link=$(sed -n 's/^NUMNORM_LINK:STRING=//p' "$build/CMakeCache.txt")
depends=$(field Depends)
case $link in
  dynamic) shared=(libc6 libstdc++6) unshared=() ;;
  static-runtime) shared=(libc6) unshared=(libstdc++6 libgcc-s1) ;;
  static | static-pie) shared=() unshared=(libc6 libstdc++6 libgcc-s1) ;;
  *) fail "NUMNORM_LINK is '$link' in $build/CMakeCache.txt"; shared=() unshared=() ;;
esac
for library in "${shared[@]}"; do
  [[ $depends == *"$library"* ]] || fail "Depends '$depends' lacks $library"
done
for library in "${unshared[@]}"; do
  [[ $depends != *"$library"* ]] || fail "Depends '$depends' names $library ($link link)"
done
[[ -n $(field Description) ]] || fail "Description is empty"

# Files: the program and the compressed manual page, nothing else.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
files=$(cd "$root" && find . ! -type d | sort | tr '\n' ' ')
expected_files="./usr/bin/numnorm ./usr/share/man/man1/numnorm.1.gz "
[[ $files == "$expected_files" ]] ||
  fail "package holds '$files', expected '$expected_files'"

numnorm=$root/usr/bin/numnorm
page=$root/usr/share/man/man1/numnorm.1.gz
needed=$(readelf -d "$numnorm" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case $link in
  dynamic) [[ $needed == *libstdc++.so.6* ]] || fail "the program needs '$needed'" ;;
  static-runtime) [[ $needed != *libstdc++* && $needed != *libgcc_s* && $needed != *libm.so* ]] ||
    fail "the program needs '$needed': the C++ run-time should be in it" ;;
  static | static-pie) [[ -z $needed ]] || fail "the program needs '$needed'" ;;
esac
description=$(file -b "$numnorm")
[[ $description == *"with debug_info"* && $description == *"not stripped"* ]] ||
  fail "the packed binary lost its symbols: $description"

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

# A failure report from the installed program resolves to a source line.
status=0
"$numnorm" "$work/missing.txt" "$work/missing.out" >"$work/report" || status=$?
report=$(tr -d '\r\n' <"$work/report")
((status == 2)) || fail "missing input: exit status $status, expected 2"
if [[ $report =~ ^Runtime\ error\ {3}2\ at\ ([0-9A-F]{8})$ ]]; then
  where=$(addr2line -e "$numnorm" "0x${BASH_REMATCH[1]}")
  [[ $where == *conversion_run.cpp:[0-9]* ]] ||
    fail "addr2line 0x${BASH_REMATCH[1]} gives '$where', not a source line"
  echo "report '$report' -> $where"
else
  fail "missing input: report '$report'"
fi
[[ ! -e $work/missing.out ]] || fail "missing input: the output was created"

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
echo "$(basename "$deb"): metadata, files, program and manual page are right"
