#!/usr/bin/env bash
# Checks that the floor program makes numnorm's system calls in numnorm's
# order: both run under strace on a small file, once with standard output
# to a file and once on /dev/null, and the traces are compared after
# leaving out what may rightly differ: addresses, the loader, memory calls
# (brk, mmap, mremap, madvise, the allocator's getrandom), the look-ups of
# the memory that is left (/proc/meminfo and the cgroup files, read at the
# start and again each time a line's storage grows, which the floor's lines
# never do) and the floor's own mapping of its reference files.
# A few seconds.
#
#   bash bench/strace_check.sh      (after cmake --workflow --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The data sets, when run.sh has not made them yet (about half a minute).
if [[ ! -s $build/data/mixed.txt ]]; then
  echo "Generating the data sets in $build/data"
  mkdir -p "$build/data"
  "$build/bench/generate_data" "$build/data"
fi

# A few hundred lines of the mixed kind plus the line-end cases: CR LF split
# across two reads, lone CRs, an empty line, a 0x1A with bytes after it.
{
  head -c 20000 "$build/data/mixed.txt" | tr -d '\032'
  printf '\r\n%0127d\r\n1\r2\r\n\r\nlast 7\032not read\r\n' 5
} >"$work/in.txt"
"$build/numnorm" "$work/in.txt" "$work/reference" >"$work/console-reference"

trace() {  # name console command...
  local name=$1 console=$2
  shift 2
  rm -f "$work/out.txt"
  (cd "$work" && strace -o "$work/$name.raw" -s 64 "$@" >"$console")
  # From the first call of the run-time frame's start on.
  sed -n '/^fcntl(0, F_GETFD)/,$p' "$work/$name.raw" |
    grep -vE '^(brk|mmap|mremap|madvise|munmap|mprotect|getrandom|sched_getaffinity|prlimit64|\+\+\+)' |
    sed -E 's/0x[0-9a-f]+/ADDR/g' |
    # The memory look-ups: each file's opening, reads and closing.
    awk '/^openat\(.*"(\/proc\/meminfo|\/proc\/self\/cgroup|\/sys\/fs\/cgroup\/[^"]*)"/ {
           if ($NF ~ /^[0-9]+$/) lookup = $NF
           next
         }
         lookup != "" && $0 ~ "^[a-z0-9]+\\(" lookup "[,)]" {
           if ($0 ~ /^close\(/) lookup = ""
           next
         }
         { print }' >"$work/$name.trace"
}

status=0
for console in file null; do
  target=$work/console
  [[ $console == null ]] && target=/dev/null
  trace numnorm "$target" "$build/numnorm" in.txt out.txt
  trace floor "$target" "$build/bench/floor" in.txt out.txt reference console-reference
  calls=$(wc -l <"$work/numnorm.trace")
  if diff -u "$work/numnorm.trace" "$work/floor.trace" >"$work/diff"; then
    echo "standard output on $console: the same $calls calls in the same order"
  else
    echo "standard output on $console: the traces differ:"
    head -n 40 "$work/diff"
    status=1
  fi
done
exit $status
