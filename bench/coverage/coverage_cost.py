#!/usr/bin/env python3
"""The cost of boardsim --coverage: hashbench and taskbench (and the board
programs named on the command line) with and without it, run alternately in
one run of this script; medians of the wall times and their ratio.

Usage: coverage_cost.py BOARDSIM IMAGE_DIR [--runs N] [--no-host-code]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

# Workload -> instruction limit (None: to the end).
WORKLOADS = {"hashbench": 3000000000, "taskbench": None}


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False, timeout=3600)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("boardsim")
    parser.add_argument("image_dir")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-host-code", action="store_true", help="measure the interpreter alone")
    args = parser.parse_args()
    mode = ["--no-host-code"] if args.no_host_code else []
    print(f"{'workload':<12} {'plain s':>9} {'--coverage s':>13} {'ratio':>7}   (medians of {args.runs})")
    with tempfile.TemporaryDirectory() as tmp:
        for name, limit in WORKLOADS.items():
            image = os.path.join(args.image_dir, name + ".elf")
            base = [args.boardsim, *mode] + (["--max-instructions", str(limit)] if limit else [])
            plain, covered = [], []
            for _ in range(args.runs):
                plain.append(timed([*base, image]))
                covered.append(timed([*base, "--coverage", os.path.join(tmp, name + ".info"), image]))
            p, c = statistics.median(plain), statistics.median(covered)
            print(f"{name:<12} {p:9.3f} {c:13.3f} {c / p:7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
