#!/bin/sh
# Makes the documents that the packages carry from the files in the source
# tree, so that each has one source (each in under a second):
#
#   render-docs.sh changelog CHANGELOG.md MAINTAINER OUT
#       the Debian changelog of the source package, from CHANGELOG.md (whose
#       newest entry the configure step checks against the project version):
#       every released version is packaged once, as Debian revision 1
#   render-docs.sh copyright LICENSE OUT
#       the machine-readable Debian copyright file, from LICENSE
#
# packaging/debian/changelog and packaging/debian/copyright are the first two
# committed; packaging/check-debian-docs.sh (a test of every Linux build) says
# when they are out of date.
set -eu
what=$1
shift

case $what in
changelog)
  changelog=$1 maintainer=$2 out=$3
  awk -v maintainer="$maintainer" '
    function close_entry() {
      if (entry != "") {
        cmd = "date -u -R -d " date
        if ((cmd | getline stamp) <= 0) {
          print "cannot read the date " date " of " entry > "/dev/stderr"
          failed = 1; exit 1
        }
        close(cmd)
        printf "\n -- %s  %s\n", maintainer, stamp
      }
      entry = ""
    }
    # "## [1.0.0] - 2026-12-14" starts an entry; "## [Unreleased]" and any
    # other heading of that level starts a part that is left out.
    /^## / {
      close_entry()
      if (match($0, /^## \[[0-9][0-9.]*\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/)) {
        entry = $2; gsub(/[][]/, "", entry); date = $4
        if (++entries > 1) print ""
        printf "numnorm (%s-1) unstable; urgency=medium\n\n", entry
      }
      next
    }
    entry == "" { next }
    /^### / { sub(/^### /, ""); printf "  * %s:\n", $0; next }
    /^- / { sub(/^- /, ""); printf "    - %s\n", $0; next }
    /^  [^ ]/ { sub(/^  /, ""); printf "      %s\n", $0; next }
    /^$/ { next }
    { print "unexpected line in the changelog: " $0 > "/dev/stderr"
      failed = 1; exit 1 }
    END {
      if (failed) exit 1
      if (entries == 0) {
        print "no released version in the changelog" > "/dev/stderr"
        exit 1
      }
      close_entry()
    }
  ' "$changelog" >"$out.tmp" || { rm -f "$out.tmp"; exit 1; }
  if awk 'length > 80 { print FILENAME ":" FNR ": longer than 80 columns"; bad = 1 }
          END { exit bad }' "$out.tmp" >&2; then
    mv "$out.tmp" "$out"
  else
    rm -f "$out.tmp"
    exit 1
  fi
  ;;
copyright)
  license=$1 out=$2
  holder=$(sed -n 's/^Copyright (c) //p' "$license")
  if [ -z "$holder" ]; then
    echo "no 'Copyright (c) ...' line in $license" >&2
    exit 1
  fi
  {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: numnorm"
    echo
    echo "Files: *"
    echo "Copyright: $holder"
    echo "License: Expat"
    # The licence text from its first paragraph after the copyright line,
    # one space in front of every line, " ." for an empty one.
    awk 'started { if ($0 == "") print " ."; else print " " $0 }
         /^Permission is hereby granted/ && !started { started = 1; print " " $0 }' \
      "$license"
  } >"$out"
  ;;
*)
  echo "render-docs.sh: unknown document '$what'" >&2
  exit 2
  ;;
esac
