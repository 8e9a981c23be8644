#!/usr/bin/env python3
"""Runs board images with host code and with --no-host-code (the interpreter
alone): exit status, output and the instruction and cycle counts of --stats
must be the same.

Usage: host_code_counts.py BOARDSIM IMAGE_DIR NAME..."""
import os
import subprocess
import sys


def run(sim, *args):
    r = subprocess.run([sim, "--stats", *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    counts = [line for line in r.stderr.decode(errors="replace").splitlines()
              if line.startswith(("boardsim: instructions", "boardsim: cycles", "boardsim: virtual time"))]
    return r.returncode, r.stdout, counts


def main():
    sim, image_dir, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = 0
    for name in names:
        image = os.path.join(image_dir, name + ".elf")
        translated = run(sim, image)
        interpreted = run(sim, "--no-host-code", image)
        if len(translated[2]) != 3 or translated != interpreted:
            failures += 1
            print(f"FAIL {name}: with host code {translated[0]} {translated[2]}, "
                  f"interpreted {interpreted[0]} {interpreted[2]}"
                  f"{'' if translated[1] == interpreted[1] else ', and the outputs differ'}")
        else:
            print(f"ok   {name}: status {translated[0]}, {translated[2][0].split(': ')[1]}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
