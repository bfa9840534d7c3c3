#!/usr/bin/env python3
"""The figures of bench/run.sh, from the times it records.

  figures.py record ROUND.json TIMES      appends "name seconds" per command
                                          of one hyperfine call to TIMES
  figures.py report TIMES TITLE           medians, numnorm/floor and
                                          numnorm/fastest peer
  figures.py growth SMALL LARGE           median of LARGE / median of SMALL
  figures.py startup STARTUP.json...      start-up figures against
                                          /usr/bin/true over all the calls
  figures.py batch TIMES FILES            the batch's medians and files/s
"""
import json
import statistics
import sys


def read_times(path):
    times = {}
    for line in open(path):
        name, seconds = line.split()
        times.setdefault(name, []).append(float(seconds))
    return times


def fastest_peer(median):
    peers = {n: m for n, m in median.items()
             if n not in ("floor",) and not n.startswith("numnorm")}
    if not peers:
        return
    name = min(peers, key=peers.get)
    print(f"  numnorm/fastest peer {median['numnorm'] / peers[name]:.3f} ({name})")


def record(round_json, times):
    with open(times, "a") as out:
        for result in json.load(open(round_json))["results"]:
            print(result["command"], result["times"][0], file=out)


def report(times_path, title):
    times = read_times(times_path)
    print(f"\n{title}")
    print(f"  {'command':8} {'median s':>9} {'runs':>5}   all runs")
    median = {name: statistics.median(runs) for name, runs in times.items()}
    for name, runs in times.items():
        print(f"  {name:8} {median[name]:9.3f} {len(runs):5}   "
              + " ".join(f"{t:.3f}" for t in runs))
    if "floor" in median:
        print(f"  numnorm/floor        {median['numnorm'] / median['floor']:.3f}")
    fastest_peer(median)


def growth(small_path, large_path):
    small, large = (statistics.median(t for runs in read_times(p).values() for t in runs)
                    for p in (small_path, large_path))
    print(f"\n20 MB line / 2 MB line: {large / small:.2f}x")


def startup(paths):
    times = {}
    for path in paths:
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    names = ["/usr/bin/true", "numnorm", "floor"]
    mean = {n: statistics.mean(times[n]) for n in names}
    median = {n: statistics.median(times[n]) for n in names}
    print(f"  {'command':14} {'mean ms':>8} {'± sd':>6} {'median':>7} {'min':>6}"
          "  mean/true  median/true")
    for n in names:
        t = times[n]
        sd = statistics.stdev(t) if len(t) > 1 else 0.0
        print(f"  {n:14} {mean[n]*1e3:8.2f} {sd*1e3:6.2f} {median[n]*1e3:7.2f}"
              f" {min(t)*1e3:6.2f}  {mean[n]/mean[names[0]]:9.2f}"
              f"  {median[n]/median[names[0]]:11.2f}")


def batch(times_path, files):
    times = read_times(times_path)
    median = {name: statistics.median(runs) for name, runs in times.items()}
    print(f"  {'command':11} {'median s':>9} {'files/s':>8}   all runs")
    for name, runs in times.items():
        print(f"  {name:11} {median[name]:9.2f} {int(files) / median[name]:8.0f}   "
              + " ".join(f"{t:.2f}" for t in runs))
    fastest_peer(median)


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"record": lambda: record(*arguments),
     "report": lambda: report(*arguments),
     "growth": lambda: growth(*arguments),
     "startup": lambda: startup(arguments),
     "batch": lambda: batch(*arguments)}[command]()
