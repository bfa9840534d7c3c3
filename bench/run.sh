#!/usr/bin/env bash
# Times numnorm against the floor program and the peers on the three data
# sets, with hyperfine, and prints medians and ratios. See bench/README.md.
#
#   bash bench/run.sh            # 20 to 22 minutes on a quiet 2-core machine
#   ROUNDS=3 PEER_ROUNDS=1 BATCH_FILES=1000 bash bench/run.sh   # quicker, rougher
#
# The machine's speed drifts over tens of seconds, so the commands are not
# timed one after another but in rounds: every round runs each command once
# (one hyperfine call with --runs 1), and the figure is the median over the
# rounds. numnorm and the floor run in ROUNDS rounds; the peers, which are
# several times slower, in the first PEER_ROUNDS of them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-7}
PEER_ROUNDS=${PEER_ROUNDS:-3}
# The single long lines take a second or less: more rounds steady their ratio.
LINE_ROUNDS=${LINE_ROUNDS:-15}
# Start-up: runs of numnorm, the floor and /usr/bin/true on a one-line file.
STARTUP_RUNS=${STARTUP_RUNS:-400}
STARTUP_ROUNDS=${STARTUP_ROUNDS:-20}
# The batch: how many of the 10,000 small files, and rounds of it.
BATCH_FILES=${BATCH_FILES:-10000}
BATCH_ROUNDS=${BATCH_ROUNDS:-1}

cmake --workflow --preset bench >/dev/null
build=$PWD/build/bench
data=$build/data
work=$build/run
mkdir -p "$data" "$work"
if [[ ! -s $data/mixed.txt || ! -s $data/line-20mb.txt || ! -s $data/small/09999.txt ]]; then
  echo "Generating the data sets in $data"
  "$build/bench/generate_data" "$data"
fi
peers=$PWD/bench/peers
# Debian's python3 for the peer, not a wrapper found first on PATH (a
# version manager's shim costs more than the interpreter's own start-up).
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3

# The command lines, by name; INPUT and OUTPUT are filled in per data set.
names=(numnorm floor sed awk perl python)
command_for() {  # name input output reference console
  case $1 in
    numnorm) echo "$build/numnorm $2 $3" ;;
    floor) echo "$build/bench/floor $2 $3 $4 $5" ;;
    sed) echo "LC_ALL=C sed -f $peers/normalise.sed $2 > $3" ;;
    awk) echo "LC_ALL=C awk -f $peers/normalise.awk $2 > $3" ;;
    perl) echo "perl $peers/normalise.pl $2 $3" ;;
    python) echo "$python $peers/normalise.py $2 $3" ;;
  esac
}

# Every program must give numnorm's output before it is timed.
echo "Checking the floor and the peers against numnorm"
for set in mixed short long; do
  reference=$work/$set.reference
  "$build/numnorm" "$data/$set.txt" "$reference" >"$work/$set.console"
  for name in "${names[@]:1}"; do
    sh -c "$(command_for "$name" "$data/$set.txt" "$work/$set.out" "$reference" "$work/$set.console")" >/dev/null
    cmp "$reference" "$work/$set.out" || { echo "$name differs from numnorm on $set" >&2; exit 1; }
  done
  echo "  $set: floor and all peers give numnorm's bytes"
done

figures=$PWD/bench/figures.py

# One hyperfine call that runs each command once, standard output to where
# (a file, or null); appends "name seconds" per command to times-$label.
time_once() {  # label where hyperfine-arguments...
  local label=$1 where=$2
  shift 2
  hyperfine --runs 1 --output="$where" --style=none --export-json "$work/round.json" \
    "$@" >/dev/null 2>&1
  python3 "$figures" record "$work/round.json" "$work/times-$label"
}

# Runs the named commands on one input in rounds and leaves one line per
# round in $work/times-$label: name seconds.
time_rounds() {  # label input output-where set names...
  local label=$1 input=$2 where=$3 set=$4
  shift 4
  : >"$work/times-$label"
  for ((round = 1; round <= ROUNDS; round++)); do
    local arguments=()
    for name in "$@"; do
      if [[ $name != numnorm && $name != floor ]] && ((round > PEER_ROUNDS)); then continue; fi
      arguments+=(-n "$name" "$(command_for "$name" "$input" "$work/out" "$work/$set.reference" "$work/$set.console")")
    done
    time_once "$label" "$where" "${arguments[@]}"
  done
}

report() {  # label title
  python3 "$figures" report "$work/times-$1" "$2"
}

for set in mixed short long; do
  echo "Timing $set ($ROUNDS rounds, peers in $PEER_ROUNDS)"
  time_rounds "$set" "$data/$set.txt" "$work/console" "$set" "${names[@]}"
done
# hyperfine's default: standard output on /dev/null, a character device,
# where numnorm writes every count at once, as on a terminal.
echo "Timing short with standard output on /dev/null"
time_rounds short-null "$data/short.txt" null short numnorm floor
# One line of 2 MB and one of 20 MB, for the growth with the line length,
# in the same rounds, so that the drift of the machine falls on both alike.
echo "Timing line-2mb and line-20mb ($LINE_ROUNDS rounds)"
: >"$work/times-line-2mb"
: >"$work/times-line-20mb"
for ((round = 1; round <= LINE_ROUNDS; round++)); do
  for set in line-2mb line-20mb; do
    time_once "$set" "$work/console" -n numnorm "$build/numnorm $data/$set.txt $work/out"
  done
done

report mixed "mixed: $(stat -c %s "$data/mixed.txt") bytes, standard output to a file"
report short "short: 5 million lines, standard output to a file"
report long "long: lines of 2 to 20 MB, standard output to a file"
report short-null "short, standard output on /dev/null (in 128-byte blocks, as a file)"
report line-2mb "one 2 MB line"
report line-20mb "one 20 MB line"
python3 "$figures" growth "$work/times-line-2mb" "$work/times-line-20mb"

# Start-up: numnorm and the floor on a one-line file against /usr/bin/true,
# without a shell (-N), standard output on /dev/null. hyperfine runs all the
# runs of one command before the next command's, so one call would give each
# command a different stretch of the machine's drift; the runs are made in
# STARTUP_ROUNDS calls instead, the order of the commands turned each time,
# and every command's figures are taken over all its runs.
echo
echo "Start-up: one-line file, hyperfine -N, $STARTUP_RUNS runs each in $STARTUP_ROUNDS interleaved rounds"
printf '1 2\n' >"$work/one-line.txt"
"$build/numnorm" "$work/one-line.txt" "$work/one-line.reference" >"$work/one-line.console"
startup=(
  /usr/bin/true /usr/bin/true
  numnorm "$build/numnorm $work/one-line.txt $work/one-line.out"
  floor "$build/bench/floor $work/one-line.txt $work/one-line.out $work/one-line.reference $work/one-line.console"
)
rm -f "$work"/startup-*.json
for ((round = 0; round < STARTUP_ROUNDS; round++)); do
  arguments=()
  for ((i = 0; i < 3; i++)); do
    at=$(((i + round) % 3 * 2))
    arguments+=(-n "${startup[at]}" "${startup[at + 1]}")
  done
  hyperfine -N --warmup 10 --runs $((STARTUP_RUNS / STARTUP_ROUNDS)) --style=none \
    --export-json "$work/startup-$round.json" "${arguments[@]}" >/dev/null 2>&1
done
python3 "$figures" startup "$work"/startup-*.json

# The batch: BATCH_FILES small files, one process per file, two at a time
# (xargs -P 2), as the manual page's recipe runs numnorm. perl and python3
# take INPUT OUTPUT and run straight from xargs like numnorm; sed and awk
# write to standard output, so each of their runs goes through sh -c for
# the redirection, as a user would run them; "numnorm-sh" is numnorm run
# the same way, with a console log per file, as in the manual page.
echo
echo "Batch: $BATCH_FILES small files with xargs -P 2 ($BATCH_ROUNDS rounds)"
mkdir -p "$work/small"
rm -f "$work/small"/*
for ((file = 0; file < BATCH_FILES; file++)); do
  printf -v stem %05d "$file"
  echo "$data/small/$stem.txt $work/small/$stem.out"
done >"$work/pairs"
batch_command() {  # name
  local run="xargs -P 2 -n 2"
  case $1 in
    numnorm) echo "$run $build/numnorm < $work/pairs > $work/batch.console" ;;
    numnorm-sh) echo "$run sh -c '$build/numnorm \"\$1\" \"\$2\" > \"\$2.log\"' sh < $work/pairs" ;;
    sed) echo "$run sh -c 'LC_ALL=C sed -f $peers/normalise.sed \"\$1\" > \"\$2\"' sh < $work/pairs" ;;
    awk) echo "$run sh -c 'LC_ALL=C awk -f $peers/normalise.awk \"\$1\" > \"\$2\"' sh < $work/pairs" ;;
    perl) echo "$run perl $peers/normalise.pl < $work/pairs" ;;
    python) echo "$run $python $peers/normalise.py < $work/pairs" ;;
  esac
}
outputs_sum() { cut -d' ' -f2 "$work/pairs" | xargs cat | md5sum; }
: >"$work/times-batch"
for ((round = 1; round <= BATCH_ROUNDS; round++)); do
  for name in numnorm numnorm-sh sed awk perl python; do
    rm -f "$work/small"/*
    time_once batch null -n "$name" "$(batch_command "$name")"
    # Every command must give numnorm's bytes, file by file.
    if [[ $name == numnorm ]]; then
      expected=$(outputs_sum)
    elif [[ $(outputs_sum) != "$expected" ]]; then
      echo "$name differs from numnorm on the small files" >&2
      exit 1
    fi
  done
done
python3 "$figures" batch "$work/times-batch" "$BATCH_FILES"

echo
echo "Peak memory on long (the longest line is 20 MB):"
/usr/bin/time -v "$build/numnorm" "$data/long.txt" "$work/out" 2>&1 >/dev/null |
  grep -E 'Maximum resident|Elapsed'
