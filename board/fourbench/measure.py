#!/usr/bin/env python3
"""Measure fourbench on boardsim: guest instructions per searched node, the
simulated node rate at the simulator's clock, and the host time of a run
(median of several runs).

Usage: measure.py BOARDSIM IMAGE.elf [--runs N]
"""
import argparse
import re
import statistics
import subprocess
import sys

SOLVE = re.compile(rb"(\d+) pos / (\d+) msec = ([0-9.]+) Kpos/sec")
STAT = re.compile(r"boardsim: (instructions|cycles|host time) ([0-9.]+)")


def run(sim: str, image: str) -> tuple[list[tuple[int, int]], dict[str, float]]:
    done = subprocess.run([sim, "--stats", image], stdin=subprocess.DEVNULL,
                          capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit(f"boardsim ended with status {done.returncode}")
    solves = [(int(n), int(ms)) for n, ms, _ in SOLVE.findall(done.stdout)]
    stats = {k: float(v) for k, v in STAT.findall(done.stderr.decode())}
    return solves, stats


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sim")
    parser.add_argument("image")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    host_times = []
    for _ in range(args.runs):
        solves, stats = run(args.sim, args.image)
        host_times.append(stats["host time"])
    nodes = sum(n for n, _ in solves)
    msecs = sum(ms for _, ms in solves)
    for n, ms in solves:
        print(f"solve: {n} pos / {ms} msec = {n / ms:.1f} Kpos/sec")
    print(f"all solves: {nodes} pos / {msecs} msec = {nodes / msecs:.1f} Kpos/sec (simulated)")
    print(f"guest instructions: {int(stats['instructions'])}, "
          f"{stats['instructions'] / nodes:.1f} per node (whole run)")
    print(f"guest cycles: {int(stats['cycles'])}, {stats['cycles'] / nodes:.1f} per node")
    print(f"host time: median {statistics.median(host_times):.3f} s of {args.runs} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
