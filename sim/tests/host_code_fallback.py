#!/usr/bin/env python3
"""Runs a board image with mmap refusing what hardened hosts refuse (through
a preloaded library, refuse_mappings.cpp) and checks what boardsim makes of
it: the same status, output and counts as the interpreter alone; one warning
line exactly when host code cannot be placed as designed; host code still
used where a fallback placement exists.

Usage: host_code_fallback.py BOARDSIM LIBRARY IMAGE"""
import os
import subprocess
import sys

# REFUSE_MAPPINGS, what the warning says (None: no warning), whether blocks are translated.
CASES = [
    ("", None, True),
    ("map32", None, True),  # no MAP_32BIT: the code flags go to a free low address instead
    ("wx", "refuses memory both writable and executable", True),
    ("exec", "refuses executable memory", False),
    ("low", "lowest 2 GiB", False),
]


def run(sim, image, env=None, *args):
    r = subprocess.run([sim, "--stats", *args, image], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=300, env=env)
    lines = r.stderr.decode(errors="replace").splitlines()
    counts = [line for line in lines if line.startswith(("boardsim: instructions", "boardsim: cycles"))]
    warnings = [line for line in lines if line.startswith("boardsim: warning:")]
    translated = [int(line.split()[-1]) for line in lines if line.startswith("boardsim: blocks translated")]
    return (r.returncode, r.stdout, counts), warnings, translated


def main():
    sim, library, image = sys.argv[1:4]
    reference, _, _ = run(sim, image, None, "--no-host-code")
    failures = 0
    for refused, warning, host_code in CASES:
        env = dict(os.environ, LD_PRELOAD=os.path.abspath(library), REFUSE_MAPPINGS=refused)
        result, warnings, translated = run(sim, image, env)
        problems = []
        if result != reference:
            problems.append(f"status, output or counts differ: {result[0]} {result[2]} against {reference[0]} "
                            f"{reference[2]}")
        if warning is None and warnings:
            problems.append(f"warned: {warnings}")
        if warning is not None and (len(warnings) != 1 or warning not in warnings[0]):
            problems.append(f"expected one warning with '{warning}', got {warnings}")
        if len(translated) != 1 or (translated[0] > 0) != host_code:
            problems.append(f"blocks translated {translated}, expected {'some' if host_code else 'none'}")
        failures += bool(problems)
        print(f"{'FAIL' if problems else 'ok  '} refusing '{refused}': {'; '.join(problems) or 'as expected'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
