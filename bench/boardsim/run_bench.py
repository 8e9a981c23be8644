#!/usr/bin/env python3
"""Measures boardsim's speed: runs the workload image several times with
--stats and reports the median of guest instructions per host second.

Usage: run_bench.py BOARDSIM WORKLOAD.elf [--runs N] [boardsim options...]"""
import argparse
import re
import statistics
import subprocess
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("boardsim")
    parser.add_argument("image")
    parser.add_argument("--runs", type=int, default=5)
    args, extra = parser.parse_known_args()

    rates, outputs = [], set()
    for i in range(args.runs):
        run = subprocess.run([args.boardsim, "--stats", *extra, args.image], capture_output=True, timeout=600)
        if run.returncode != 0:
            print(f"run {i + 1}: boardsim exited with {run.returncode}\n{run.stderr.decode(errors='replace')}")
            return 1
        err = run.stderr.decode()
        instructions = int(re.search(r"instructions (\d+)", err).group(1))
        host = float(re.search(r"host time ([0-9.]+) s", err).group(1))
        rates.append(instructions / host)
        outputs.add(run.stdout)
        print(f"run {i + 1}: {instructions} instructions in {host:.3f} s = {rates[-1] / 1e6:.1f} M/s")
    if len(outputs) != 1:
        print("the workload's output differs between runs")
        return 1
    print(f"checksum {outputs.pop().decode().strip()}")
    print(f"median: {statistics.median(rates) / 1e6:.1f} million guest instructions per host second "
          f"({args.runs} runs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
