#!/bin/sh
# Makes the documents that the packages carry from the files in the source
# tree, so that each has one source (in under a second):
#
#   render-docs.sh exit-statuses markdown|windows PAGE OUT
#       the exit-status table, from the EXIT STATUS list of the manual page
#       PAGE (man/numnorm.1.in): "markdown" is README.md's table, "windows"
#       the plain-text table of MANUAL.txt, in the words that the page's
#       ".\" Windows:" comments give, wrapped within 75 columns
#
# README.md's table is committed; man/check-exit-statuses.sh (a test of
# every Linux build) says when it is out of date. The Windows build makes
# MANUAL.txt's table when it configures (packaging/windows/windows.cmake).
set -eu
what=$1
shift

case $what in
exit-statuses)
  format=$1 page=$2 out=$3
  case $format in
  markdown | windows) ;;
  *)
    echo "render-docs.sh: exit-statuses takes markdown or windows, not '$format'" >&2
    exit 2
    ;;
  esac
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  # Each entry of the list as NUMBER, TAB, the page's words, TAB, the
  # Windows words (empty where they are the page's): the first letter in
  # lower case and the final full stop dropped, as a table row reads.
  LC_ALL=C awk '
    function fail(why) {
      print FILENAME ":" FNR ": " why > "/dev/stderr"
      failed = 1
      exit 1
    }
    # Roff to plain text: the font macros and the few escapes an entry uses.
    function plain(line,    macro) {
      if (line ~ /^\.[A-Z]+ /) {
        macro = line
        sub(/ .*/, "", macro)
        sub(/^\.[A-Z]+ /, "", line)
        if (line ~ /"/) fail("quoted macro arguments are not rendered: " $0)
        # Alternating fonts join their arguments without a space.
        if (macro ~ /^\.(BR|RB|IR|RI|BI|IB)$/) gsub(/ /, "", line)
        else if (macro !~ /^\.[BI]$/) fail("macro " macro " is not rendered")
      } else if (line ~ /^\./) {
        fail("request is not rendered: " line)
      }
      gsub(/\\-/, "-", line)
      gsub(/\\\(aq/, "\047", line)
      gsub(/\\\(dq/, "\"", line)
      gsub(/\\~/, " ", line)
      gsub(/\\&/, "", line)
      if (line ~ /\\/) fail("escape is not rendered: " $0)
      return line
    }
    function row(text) {
      sub(/^ +/, "", text)
      sub(/\.$/, "", text)
      return tolower(substr(text, 1, 1)) substr(text, 2)
    }
    function flush() {
      if (number != "") {
        if (text == "" && windows == "") fail("entry " number " has no text")
        print number "\t" row(text) "\t" row(windows)
        rows++
      }
      number = ""; text = ""; windows = ""
    }
    /^\.SH "EXIT STATUS"/ { on = 1; next }
    !on { next }
    /^\.(SH|SS|PP)/ { flush(); done = 1; exit }
    /^\.TP/ { flush(); entries = 1; tag = 1; next }
    !entries { next }
    /^\.\\" Windows only [0-9]+: / {
      flush()
      number = $4; sub(/:$/, "", number)
      windows = $0; sub(/^[^:]*: /, "", windows)
      next
    }
    /^\.\\" Windows: / {
      if (number == "") fail("Windows words outside an entry")
      line = $0; sub(/^[^:]*: /, "", line)
      windows = windows " " line
      next
    }
    /^\.\\"/ { next }
    tag {
      if ($0 !~ /^\.B [0-9]+$/) fail("an entry starts with " $0 ", not .B NUMBER")
      number = $2; tag = 0
      next
    }
    { text = text " " plain($0) }
    END {
      if (failed) exit 1
      if (!done || rows < 20) {
        print FILENAME ": found " rows + 0 " entries in EXIT STATUS" > "/dev/stderr"
        exit 1
      }
    }
  ' "$page" >"$list"
  if [ "$format" = markdown ]; then
    # The rows that the page lists, in its words; a "|" in them escaped.
    awk -F '\t' 'BEGIN { print "| Status | Meaning |"; print "|---|---|" }
      $2 != "" { gsub(/\|/, "\\|", $2); print "| " $1 " | " $2 " |" }' \
      "$list" >"$out"
  else
    # Every row in its Windows words: the number right-aligned in five
    # columns, the meaning from column 11, wrapped within 75 columns.
    awk -F '\t' 'BEGIN { print "  Status  Meaning" }
      {
        text = $3 != "" ? $3 : $2
        n = split(text, words, " ")
        line = sprintf("%5s     ", $1); start = 1
        for (i = 1; i <= n; i++) {
          if (!start && length(line) + 1 + length(words[i]) > 75) {
            print line; line = sprintf("%10s", ""); start = 1
          }
          line = line (start ? "" : " ") words[i]; start = 0
        }
        print line
      }' "$list" >"$out"
  fi
  ;;
*)
  echo "render-docs.sh: unknown document '$what'" >&2
  exit 2
  ;;
esac
