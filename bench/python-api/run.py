#!/usr/bin/env python3
"""boardsim's Python module against its command line on the same images:
the median wall-clock seconds of `boardsim IMAGE` (the process, start to end)
and of Board(IMAGE).run() (load and run, in this process) over --runs runs,
the two alternating, and the ratio Python/command line. Both must report the
same exit status and instruction count.

usage: run.py BOARDSIM IMAGE_DIR [--runs N] [--workloads taskbench,timingloop]
(with the module importable: PYTHONPATH=build/python)"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import boardsim


def cli_run(cli, image):
    start = time.perf_counter()
    r = subprocess.run([cli, "--stats", image], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=False)
    seconds = time.perf_counter() - start
    count = next(int(line.split()[-1]) for line in r.stderr.splitlines() if line.startswith("boardsim: instructions"))
    return seconds, r.returncode, count


def module_run(image):
    start = time.perf_counter()
    with boardsim.Board(image) as b:
        stop = b.run()
        seconds = time.perf_counter() - start
        return seconds, stop.exit_status, b.instructions


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli")
    parser.add_argument("images")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--workloads", default="taskbench,timingloop,fourbench")
    args = parser.parse_args()
    print(f"medians of {args.runs} runs, wall-clock seconds; ratio below 1.2: within the issue's bound")
    print(f"{'workload':<12} {'command line s':>14} {'Board.run() s':>14} {'Python/CLI':>10} {'instructions':>14}")
    for name in args.workloads.split(","):
        image = os.path.join(args.images, name + ".elf")
        cli_times, module_times = [], []
        for _ in range(args.runs):
            cli_seconds, cli_status, cli_count = cli_run(args.cli, image)
            module_seconds, module_status, module_count = module_run(image)
            if (cli_status, cli_count) != (module_status, module_count):
                print(f"{name}: the runs differ: status {cli_status} / {module_status}, "
                      f"instructions {cli_count} / {module_count}")
                return 1
            cli_times.append(cli_seconds)
            module_times.append(module_seconds)
        cli_median, module_median = statistics.median(cli_times), statistics.median(module_times)
        print(f"{name:<12} {cli_median:>14.3f} {module_median:>14.3f} {module_median / cli_median:>10.3f} "
              f"{cli_count:>14}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
