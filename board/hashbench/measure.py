#!/usr/bin/env python3
"""Measure the hash benchmark on boardsim.

Usage: measure.py --sim BOARDSIM --board-dir BUILD/board [--limit N] [--runs K]

1. Guest instructions of one compress call: the difference between the
   images with 10000 and with 0 calls, divided by 10000 (the loop around the
   call adds its own few instructions per call; see the listing).
2. The shipped image under an instruction limit, K runs: the reports it
   prints (simulated hashes per second at boardsim's default clock) and the
   median host time of a run.
"""
import argparse
import re
import statistics
import subprocess
import sys
import time


def run(sim, image, extra=()):
    started = time.perf_counter()
    done = subprocess.run([sim, "--stats", *extra, image], stdin=subprocess.DEVNULL, capture_output=True)
    return done, time.perf_counter() - started


def instructions(stats: str) -> int:
    match = re.search(r"(\d+)\s+instructions", stats) or re.search(r"instructions\D*(\d+)", stats)
    if not match:
        sys.exit("no instruction count in boardsim --stats output:\n" + stats)
    return int(match.group(1))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--board-dir", required=True)
    parser.add_argument("--limit", type=int, default=300_000_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    base, _ = run(args.sim, f"{args.board_dir}/compress_calls_0.elf")
    many, _ = run(args.sim, f"{args.board_dir}/compress_calls_10000.elf")
    per_call = (instructions(many.stderr.decode()) - instructions(base.stderr.decode())) / 10000
    print(f"guest instructions per compress call (loop included): {per_call:.1f}")

    times = []
    for _ in range(args.runs):
        done, seconds = run(args.sim, f"{args.board_dir}/hashbench.elf", ["--max-instructions", str(args.limit)])
        times.append(seconds)
    counts = [int(n) for n in re.findall(rb"\n(\d+) Hashes/s", done.stdout)]
    print(f"reports within {args.limit} instructions: {counts} hashes/s")
    print(f"boardsim --stats of the last run:\n{done.stderr.decode().rstrip()}")
    print(f"host time per run: median {statistics.median(times):.2f} s of {args.runs} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
