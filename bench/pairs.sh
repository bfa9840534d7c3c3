#!/usr/bin/env bash
# Paired whole-process timing of two builds of numnorm on one input, for the
# choice between two versions of the code (bench/README.md):
#
#   bash bench/pairs.sh PROGRAM_A PROGRAM_B INPUT [PAIRS]    # 15 pairs
#
# A and B run in turn, A B A B ..., after one pair that is not counted; the
# ratio A/B is taken pair by pair, so that the machine's drift over the
# call falls on both alike, and the figure is the median of the ratios.
# Standard output goes to a file, as in bench/run.sh. Give the same program
# as A and B for the noise of the machine (an A/A pair).
set -euo pipefail
(($# == 3 || $# == 4)) || {
  echo "usage: $0 PROGRAM_A PROGRAM_B INPUT [PAIRS]" >&2
  exit 2
}
a=$1 b=$2 input=$3 pairs=${4:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Appends "wall cpu" of one run of program $1 to file $2, in milliseconds
# (bash's own time; /usr/bin/time counts in hundredths of a second).
TIMEFORMAT='%3R %3U %3S'
run() {
  local status=0
  { time "$1" "$input" "$work/out" >"$work/console" || status=$?; } 2>"$work/time"
  echo "$status" >"$work/status"
  awk '{ print $1, $2 + $3 }' "$work/time" >>"$2"
}

# The uncounted pair: A and B must give the same output and console bytes
# and the same exit status.
run "$a" "$work/warm-up"
for file in out console status; do mv "$work/$file" "$work/$file-a"; done
run "$b" "$work/warm-up"
for file in out console status; do
  cmp -s "$work/$file-a" "$work/$file" || {
    echo "$0: A and B give a different $file for $input" >&2
    exit 1
  }
done
for ((pair = 0; pair < pairs; pair++)); do
  run "$a" "$work/a"
  run "$b" "$work/b"
done

paste -d' ' "$work/a" "$work/b" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin]
def show(name, column):
    a = [row[column] for row in rows]
    b = [row[column + 2] for row in rows]
    ratios = [x / y for x, y in zip(a, b) if y > 0]
    print(f"{name}: A {statistics.median(a):.3f} s, B {statistics.median(b):.3f} s, "
          f"A/B median {statistics.median(ratios):.3f} "
          f"(pairs {min(ratios):.3f} to {max(ratios):.3f}, n {len(ratios)})")
show("cpu ", 1)
show("wall", 0)
'
