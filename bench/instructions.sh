#!/usr/bin/env bash
# Instructions a line, a figure that does not drift with the machine: each
# program runs once under valgrind's callgrind on the first BYTES bytes of a
# data set, and the instructions it executed (the "I refs" of the whole
# process, start-up included) are divided by the lines of the input.
#
#   bash bench/instructions.sh DATA NAME=PROGRAM ...
#   bash bench/instructions.sh build/bench/data/short.txt \
#     numnorm=build/bench/numnorm floor=build/bench/bench/floor
#
# The first program is numnorm (any build of it); every other one must give
# its output and console bytes (cmp), and a program named floor is given
# those bytes as its references. BYTES is 3000000 unless set.
set -euo pipefail
(($# >= 2)) || {
  echo "usage: $0 DATA NAME=PROGRAM ..." >&2
  exit 2
}
data=$1
shift
bytes=${BYTES:-3000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$bytes" "$data" >"$work/input"

printf '%-12s %15s %10s %10s\n' program instructions lines "per line"
first=
for pair in "$@"; do
  name=${pair%%=*}
  program=${pair#*=}
  arguments=("$work/input" "$work/out")
  if [[ $name == floor ]]; then
    [[ -n $first ]] || {
      echo "$0: the floor needs a numnorm before it" >&2
      exit 2
    }
    arguments+=("$work/reference" "$work/reference-console")
  fi
  status=0
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$program" "${arguments[@]}" >"$work/console" 2>"$work/valgrind" || status=$?
  refs=$(sed -n 's/.*I *refs: *//p' "$work/valgrind" | tr -d ,)
  if ((status != 0)) || [[ -z $refs ]]; then
    cat "$work/valgrind" >&2
    echo "$0: $name ($program) ended with status $status" >&2
    exit 1
  fi
  if [[ -z $first ]]; then
    first=$name
    mv "$work/out" "$work/reference"
    mv "$work/console" "$work/reference-console"
    lines=$(tr -cd '\n' <"$work/reference" | wc -c)
  elif ! cmp -s "$work/out" "$work/reference" ||
    ! cmp -s "$work/console" "$work/reference-console"; then
    echo "$0: $name does not give the bytes of $first" >&2
    exit 1
  fi
  printf '%-12s %15s %10s %10.1f\n' "$name" "$refs" "$lines" \
    "$(echo "$refs / $lines" | bc -l)"
done
