#!/bin/sh
# Makes the documents that the packages carry from the files in the source
# tree, so that each has one source (in under a second):
#
#   render-docs.sh copyright LICENSE OUT
#       the machine-readable Debian copyright file, from LICENSE
#
# packaging/debian/copyright is the one committed;
# packaging/check-debian-docs.sh (a test of every Linux build) says when it
# is out of date.
set -eu
what=$1
shift

case $what in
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
