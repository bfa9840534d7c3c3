#!/usr/bin/env bash
# Checks the two Windows zips that cpack made in a Windows build folder, as
# a user would meet them: SHA256SUMS beside them, what they hold, the
# documents (CR LF ends, this version), the notices of every library archive
# the map shows linked in, the program run on the example from the unpacked
# folder, the documents' cmd examples run by cmd, and a real failure report
# turned into its function with numnorm.map and into its source line with
# the debug zip's numnorm.debug and MinGW's addr2line.
# About 15 s for the 64-bit zips under wine64, 45 s for the 32-bit ones
# under .ci/i686-wine.
#
#   packaging/windows/check-zips.sh BUILD_DIR RUNNER...
#
# RUNNER is how a Windows program runs here: /usr/lib/wine/wine64, or
# .ci/i686-wine for the 32-bit program.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
shift
runner=("$@")
# The runner is started from the unpacked folder.
[[ ${runner[0]} != */* || ${runner[0]} == /* ]] || runner[0]=$PWD/${runner[0]}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version=$(cat "$build/version.txt")
shopt -s nullglob
zips=("$build/numnorm-$version"-win??.zip)
((${#zips[@]} == 1)) || {
  echo "FAIL: expected one numnorm-$version-win32.zip or -win64.zip in $build" >&2
  exit 1
}
zip=${zips[0]}
name=$(basename "$zip" .zip)
debug_zip=$build/$name-debug.zip
[[ -f $debug_zip ]] || {
  echo "FAIL: no $name-debug.zip beside $name.zip" >&2
  exit 1
}
case $name in
  *-win64) tools=x86_64-w64-mingw32 image_base=0x140000000 ;;
  *) tools=i686-w64-mingw32 image_base=0 ;;
esac

for archive in "$zip" "$debug_zip"; do
  echo "== unzip -l $(basename "$archive")"
  unzip -l "$archive"
done
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="$name/LICENSE.txt $name/MANUAL.txt $name/README.txt \
$name/THIRD-PARTY-NOTICES.txt $name/numnorm.exe $name/numnorm.map $name/phone-list.txt "
[[ $listing == "$expected" ]] || fail "$name.zip holds '$listing', expected '$expected'"
listing=$(unzip -Z1 "$debug_zip" | tr '\n' ' ')
[[ $listing == "$name/numnorm.debug " ]] ||
  fail "$name-debug.zip holds '$listing', expected '$name/numnorm.debug '"

# SHA256SUMS beside the zips: both of them, and their hashes right.
echo "== SHA256SUMS"
if [[ -f $build/SHA256SUMS ]]; then
  cat "$build/SHA256SUMS"
  summed=$(awk '{ print $2 }' "$build/SHA256SUMS" | tr '\n' ' ')
  [[ $summed == "$name-debug.zip $name.zip " ]] ||
    fail "SHA256SUMS names '$summed', expected '$name-debug.zip $name.zip '"
  (cd "$build" && sha256sum -c --strict SHA256SUMS) || fail "SHA256SUMS does not verify"
else
  fail "no SHA256SUMS beside $name.zip"
fi

work=$build/zip-check
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder=$work/$name

# The documents: CR LF ends, no line left empty of text by mistake, this
# version; the licence as in the sources; the example as shipped.
for text in LICENSE.txt MANUAL.txt README.txt THIRD-PARTY-NOTICES.txt numnorm.map; do
  if [[ ! -s $folder/$text ]] || grep -qv $'\r$' "$folder/$text"; then
    fail "$name/$text is empty or has a line without CR LF"
  fi
done
for text in MANUAL.txt README.txt THIRD-PARTY-NOTICES.txt; do
  grep -q "numnorm $version" "$folder/$text" || fail "$name/$text does not show version $version"
  if grep -n '@[A-Za-z_]*@\|--debug\.zip' "$folder/$text"; then
    fail "$name/$text holds a name CMake did not fill in"
  fi
done
grep -q "$name-debug\.zip" "$folder/README.txt" || fail "$name/README.txt does not name $name-debug.zip"
# MANUAL.txt is the manual page as text, its EXIT STATUS among it.
grep -q $'^EXIT STATUS\r$' "$folder/MANUAL.txt" || fail "$name/MANUAL.txt has no EXIT STATUS"
cmp <(tr -d '\r' <"$folder/LICENSE.txt") "$source_dir/LICENSE" || fail "LICENSE.txt differs"
cmp "$folder/phone-list.txt" "$source_dir/examples/phone-list.txt" || fail "phone-list.txt differs"

# The notices: every library archive the map shows linked in, other than
# numnorm's own, is listed, and the notice it points to is there.
notices=$(tr -d '\r' <"$folder/THIRD-PARTY-NOTICES.txt")
for archive in $(grep -o 'lib[a-z0-9_+]*\.a(' "$folder/numnorm.map" | tr -d '(' | sort -u); do
  [[ $archive == libnumnorm_core.a ]] && continue
  pattern="^Archive: ${archive//[.+]/\\&} \\(package [^,]+, notice ([0-9]+)\\)$"
  if [[ $(grep -E "$pattern" <<<"$notices") =~ notice\ ([0-9]+) ]]; then
    number=${BASH_REMATCH[1]}
    [[ $notices == *$'\n'"Notice $number: the copyright file of the Debian package "* ]] ||
      fail "THIRD-PARTY-NOTICES.txt lists $archive with notice $number, which it does not hold"
  else
    fail "numnorm.map shows $archive linked in; THIRD-PARTY-NOTICES.txt has no notice for it"
  fi
done
# Every licence that a notice names by its Debian path has its text there.
while read -r licence; do
  [[ $notices == *$'\n'"Licence text: $licence"$'\n'* ]] ||
    fail "THIRD-PARTY-NOTICES.txt names $licence without its text"
done < <(grep -oE '/usr/share/common-licenses/[A-Za-z0-9+-]+(\.[0-9]+)*' <<<"$notices" | sort -u)

# The program: no time stamp (the same bytes from the same sources), a debug
# link to numnorm.debug and no debug information of its own.
program=$folder/numnorm.exe
file "$program"
header=$("$tools-objdump" -p "$program")
sections=$("$tools-objdump" -h "$program")
[[ $header == *$'Time/Date\t\tThu Jan  1 00:00:00 1970'* ]] ||
  fail "numnorm.exe carries a time stamp"
[[ $sections == *' .gnu_debuglink '* ]] || fail "numnorm.exe has no debug link"
[[ $sections != *' .debug_info '* ]] || fail "numnorm.exe keeps its debug information"

# The example, run from the unpacked folder: output and console bytes.
(
  cd "$folder"
  cmake "-DNUMNORM=$(IFS=';' && echo "${runner[*]}");numnorm.exe" \
    -DINPUT=phone-list.txt -DEXPECTED="$source_dir/examples/phone-list.expected" \
    -DOUTPUT="$work/phone-list.out" -P "$source_dir/examples/check-example.cmake"
) || fail "$name/numnorm.exe on the example"

# The documents' cmd examples, taken from README.txt and MANUAL.txt as they
# stand (a batch file doubles the % of a for loop typed at the prompt), run
# by cmd in the unpacked folder (Wine's own cmd; the i686 runner takes the
# 32-bit one of its root): the console's bytes, with the reports'
# addresses masked, and the files they write. certutil is a stub in Wine
# and PowerShell is not there: those examples are not run.
# The first line of FILE (CR LF ends taken off) that matches the pattern,
# and the N lines after it. Every reader in the pipe reads to the end: one
# that stops at the first match (grep -m1) can leave tr writing into a
# closed pipe, and pipefail then takes the SIGPIPE for a missing match.
doc_match() { # FILE PATTERN [N]
  tr -d '\r' <"$folder/$1" |
    awk -v pattern="$2" -v after="${3:-0}" '
      !found && $0 ~ pattern { found = 1; left = after + 1 }
      left > 0 { print; left-- }'
}
doc_command() { # FILE PATTERN: the command of the first "cmd:" line matching
  local line
  line=$(doc_match "$1" "^ +cmd: +$2")
  [[ -n $line ]] || { fail "$1 has no cmd example matching '$2'"; return 0; }
  sed -E 's/^ +cmd: +//' <<<"$line"
}
doc_next_line() { # FILE PATTERN: the line after the first line matching
  doc_match "$1" "$2" 1 | tail -n 1 | sed -E 's/^ +//'
}
# MANUAL.txt's examples: every command line set off in it, but for the
# conversion's table and the report under DIAGNOSTICS; each is checked below
# as the text around it says.
mapfile -t manual_examples < <(tr -d '\r' <"$folder/MANUAL.txt" |
  awk '/^   Example$/ { table = 1; next }
       /^[A-Z]/ { table = 0 }
       !table && match($0, /^ +/) && RLENGTH == 14 && !/^ +Runtime error / {
         print substr($0, 15)
       }')
expected_examples=('numnorm big.txt big.out > big.log'
  'numnorm phone-list.txt phone-list.out && type phone-list.out'
  'for %f in (*.txt) do numnorm "%f" "%~nf.out" > "%~nf.log"')
[[ ${manual_examples[*]} == "${expected_examples[*]}" ]] ||
  fail "MANUAL.txt's examples are '${manual_examples[*]}', this check runs '${expected_examples[*]}'"
cmd_exe=cmd
if [[ ${runner[0]} == */i686-wine ]]; then
  cmd_exe=$(readlink -f "${NUMNORM_I686_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/numnorm-i686}/current")
  cmd_exe=$cmd_exe/root/usr/lib/i386-linux-gnu/wine/i386-windows/cmd.exe
fi
{
  printf '@echo off\r\n'
  printf '%s\r\necho status %%ERRORLEVEL%%\r\n' "$(doc_command README.txt 'numnorm phone-list.txt phone-list.out$')"
  printf '%s\r\n' "$(doc_command README.txt 'numnorm in.txt out.txt$')"
  printf '%s\r\n' "$(doc_next_line README.txt '^ +cmd: +numnorm in.txt out.txt$')"
  printf '%s\r\necho status %%ERRORLEVEL%%\r\n' "$(doc_match README.txt '^ +numnorm big.txt big.out > counts.txt$' | sed -E 's/^ +//')"
  printf '%s\r\necho status %%ERRORLEVEL%%\r\n' "$(doc_command README.txt 'numnorm phone-list.txt out\\?.txt$')"
  printf '%s\r\necho status %%ERRORLEVEL%%\r\n' "$(doc_match README.txt 'numnorm my"in.txt out.txt' | grep -oE 'numnorm my"in.txt out.txt' | awk 'NR == 1')"
  # The for loop runs in a folder of its own, numnorm.exe and two files,
  # so that what it makes stands apart from the other examples' files.
  for example in "${manual_examples[@]}"; do
    [[ $example != 'for '* ]] || printf 'cd loop\r\n'
    printf '%s\r\necho status %%ERRORLEVEL%%\r\n' "${example//%/%%}"
    [[ $example != 'for '* ]] || printf 'cd ..\r\n'
  done
} >"$folder/examples.cmd"
cp "$folder/phone-list.txt" "$folder/big.txt"
mkdir "$folder/loop"
cp "$folder/numnorm.exe" "$folder/phone-list.txt" "$folder/README.txt" "$folder/loop/"
bytes() { od -An -tx1 -v | tr -s ' \n' ' '; }
console=$(cd "$folder" && "${runner[@]}" "$cmd_exe" /c examples.cmd | bytes) || true
# The example's console is the shipped examples/phone-list.console.
example_console=$source_dir/examples/phone-list.console
expected=$({ cat "$example_console"; printf 'status 0\r\nRuntime error   2 at ADDRESSX\r\nnumnorm failed with 2\r\nstatus 0\r\nRuntime error 123 at ADDRESSX\r\nstatus 123\r\nstatus 0\r\n'
  # MANUAL.txt's: the log; the counts, then the file that type shows; the
  # for loop, its counts in the logs.
  printf 'status 0\r\n'
  cat "$example_console" "$source_dir/examples/phone-list.expected"
  printf 'status 0\r\nstatus 0\r\n'
} | bytes)
# " at " and eight hexadecimal digits: the address, masked.
console=$(sed -E 's/ 61 74 20( 3[0-9]| 4[1-6]){8}/ 61 74 20 41 44 44 52 45 53 53 58/g' <<<"$console")
echo "== the documents' cmd examples"
cat "$folder/examples.cmd"
[[ $console == "$expected" ]] || fail "the documents' cmd examples give console bytes '$console', expected '$expected'"
cmp "$folder/phone-list.out" "$source_dir/examples/phone-list.expected" ||
  fail "README's first example: phone-list.out differs"
cmp "$folder/big.out" "$source_dir/examples/phone-list.expected" || fail "README's big.txt example: big.out differs"
cmp -s "$folder/counts.txt" "$example_console" ||
  fail "README's big.txt example: counts.txt holds other bytes"
[[ ! -e $folder/out.txt ]] || fail "the failed example made out.txt"
for made in "$folder"/my* "$folder"/*" out.txt"; do
  [[ ! -e $made ]] || fail "the stray quote's example made '$made'"
done
cmp -s "$folder/big.log" "$example_console" || fail "MANUAL's big.txt example: big.log holds other bytes"
# The for loop: a.out and a.log for every a.txt, phone-list's as above.
made=$(cd "$folder/loop" && echo *)
[[ $made == 'README.log README.out README.txt numnorm.exe phone-list.log phone-list.out phone-list.txt' ]] ||
  fail "MANUAL's for loop left '$made' in its folder"
cmp "$folder/loop/phone-list.out" "$source_dir/examples/phone-list.expected" ||
  fail "MANUAL's for loop: phone-list.out differs"
cmp -s "$folder/loop/phone-list.log" "$example_console" ||
  fail "MANUAL's for loop: phone-list.log holds other bytes"
rm -rf "$folder"/{examples.cmd,big.txt,big.out,big.log,counts.txt,phone-list.out,loop}

# A real report: a missing input gives 2, and its address leads to the
# check after the opening of the input, by the map and by addr2line.
status=0
report=$(cd "$folder" && "${runner[@]}" numnorm.exe missing.txt missing.out) || status=$?
report=$(tr -d '\r\n' <<<"$report")
echo "report '$report', exit status $status"
((status == 2)) || fail "missing input: exit status $status, expected 2"
if [[ $report =~ ^Runtime\ error\ {3}2\ at\ ([0-9A-F]{8})$ ]]; then
  address=$(printf '0x%x' $((0x${BASH_REMATCH[1]} + image_base)))

  # The map: the last function in .text whose address is not above it.
  # Addresses compare as hexadecimal text of one width.
  function=$(awk -v address="$address" '
    function width(hex) {
      hex = tolower(substr(hex, 3))
      while (length(hex) < 16) hex = "0" hex
      return hex
    }
    BEGIN { address = width(address); best = "" }
    /^\.text / { text = 1; next }
    /^\.[a-z]/ { text = 0 }
    { sub(/\r$/, "") }
    text && $1 ~ /^0x/ && NF >= 2 && $2 !~ /^0x/ {
      at = width($1)
      if (at <= address && at >= best) { best = at; $1 = ""; name = substr($0, 2) }
    }
    END { print name }' "$folder/numnorm.map")
  echo "numnorm.map: $address is in $function"
  [[ $function == numnorm::ConversionRun\(* ]] ||
    fail "numnorm.map puts $address in '$function', not in numnorm::ConversionRun"

  # addr2line with numnorm.debug beside the program, as the debug zip puts it.
  where=$("$tools-addr2line" -e "$program" "$address")
  [[ $where == '??:'* ]] || fail "numnorm.exe alone resolves $address to '$where'"
  unzip -q "$debug_zip" -d "$work"
  # -i: the check is inlined; the last line is the run's own.
  where=$("$tools-addr2line" -i -e "$program" "$address" | tail -n 1)
  echo "$tools-addr2line -i -e numnorm.exe $address: $where"
  if [[ $where =~ ^(\./)?src/conversion/conversion_run\.cpp:([0-9]+)( \(discriminator [0-9]+\))?$ ]]; then
    line=${BASH_REMATCH[2]}
    check=$(sed -n "${line}p" "$source_dir/src/conversion/conversion_run.cpp")
    before=$(sed -n "$((line - 1))p" "$source_dir/src/conversion/conversion_run.cpp")
    [[ $check == *'CheckIo();'* && $before == *'input.OpenForReading();'* ]] ||
      fail "conversion_run.cpp:$line is '$check', not the check of the input's opening"
  else
    fail "addr2line gives '$where', not a line of src/conversion/conversion_run.cpp"
  fi
else
  fail "missing input: report '$report'"
fi

if ((failures)); then
  echo "$failures check(s) of $name.zip and $name-debug.zip failed" >&2
  exit 1
fi
echo "$name.zip and $name-debug.zip: files, documents, example and report are right"
