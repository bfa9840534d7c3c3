#!/usr/bin/env bash
# Start-up of numnorm programs against their shared-library floor: each
# program given runs on a one-line file, beside /usr/bin/true and the floor
# (bench/floor.c, which makes numnorm's system calls and nothing else),
# built here as the Debian package builds numnorm: dpkg-buildflags'
# flags with every hardening feature, PIE, the shared C library. hyperfine
# runs all runs of one command before the next, so the runs are made in
# ROUNDS calls (default 20) of RUNS runs each (default 50), the order of the
# commands turned every round, and each command's figures are taken over
# all its runs. Needs hyperfine, python3 and dpkg-dev. Two minutes or so.
#
#   bench/startup.sh NAME=PROGRAM [NAME=PROGRAM ...]
#
# For the package's program before and after a change, build each commit's
# package (packaging/build-deb.sh), unpack it (dpkg-deb -x DEB DIR) and name
# both: bench/startup.sh old=../old/pkg/usr/bin/numnorm new=pkg/usr/bin/numnorm
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-20}
runs=${RUNS:-50}
(($# > 0)) || {
  echo "usage: $0 NAME=PROGRAM [NAME=PROGRAM ...]" >&2
  exit 2
}

work=$(mktemp -d -t numnorm-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# shellcheck disable=SC2046
cc $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS) \
  $(dpkg-buildflags --get LDFLAGS) -o "$work/floor" "$source_dir/bench/floor.c"
printf '1 2\n' >"$work/one-line.txt"

names=(true floor)
commands=(/usr/bin/true "$work/floor $work/one-line.txt $work/floor.out $work/reference $work/console")
for program in "$@"; do
  name=${program%%=*}
  path=$(realpath "${program#*=}")
  names+=("$name")
  commands+=("$path $work/one-line.txt $work/$name.out")
  "$path" "$work/one-line.txt" "$work/reference" >"$work/console"
done

count=${#names[@]}
for ((round = 0; round < rounds; round++)); do
  arguments=()
  for ((i = 0; i < count; i++)); do
    at=$(((i + round) % count))
    arguments+=(-n "${names[at]}" "${commands[at]}")
  done
  hyperfine -N --warmup 10 --runs "$runs" --style=none \
    --export-json "$work/round-$round.json" "${arguments[@]}" >/dev/null 2>&1
done

echo "Start-up on a one-line file: $rounds interleaved rounds of $runs runs each (hyperfine -N)"
python3 - "${names[@]}" -- "$work"/round-*.json <<'PYTHON'
import json, statistics, sys
split = sys.argv.index("--")
names, paths = sys.argv[1:split], sys.argv[split + 1:]
wall, cpu = {}, {}
for path in paths:
    for result in json.load(open(path))["results"]:
        wall.setdefault(result["command"], []).extend(result["times"])
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
print(f"  {'command':10} {'median ms':>9} {'cpu ms':>7}  wall/floor  cpu/floor")
floor_wall = statistics.median(wall["floor"])
floor_cpu = statistics.mean(cpu["floor"])
for name in names:
    median = statistics.median(wall[name])
    mean_cpu = statistics.mean(cpu[name])
    print(f"  {name:10} {median * 1e3:9.3f} {mean_cpu * 1e3:7.3f}"
          f"  {median / floor_wall:10.3f} {mean_cpu / floor_cpu:10.3f}")
print("  (cpu: the mean user + system time of a run, over the rounds)")
PYTHON
