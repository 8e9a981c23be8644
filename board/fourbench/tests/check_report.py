#!/usr/bin/env python3
"""Runs the fourbench image on boardsim and checks its report line by line,
in order, against the golden report: every line but the rate lines must be
equal; a rate line "N pos / M msec = R Kpos/sec" must have the golden node
count N, a positive M, and R = N / M as the program prints it ("%.1f").
Line ends are CR LF on the board and compared as LF.

Usage: check_report.py BOARDSIM FOURBENCH.elf builtin.golden
"""
import re
import subprocess
import sys

RATE = re.compile(r"(\d+) pos / (\d+) msec = (\d+\.\d) Kpos/sec$")


def rate_error(actual: str, golden: str) -> str | None:
    got, want = RATE.match(actual), RATE.match(golden)
    if not got:
        return "not a rate line"
    nodes, msecs, rate = int(got.group(1)), int(got.group(2)), got.group(3)
    if nodes != int(want.group(1)):
        return f"{nodes} nodes, expected {want.group(1)}"
    if msecs <= 0:
        return "no milliseconds"
    if rate != f"{nodes / msecs:.1f}":
        return f"rate {rate} for {nodes} nodes in {msecs} msec"
    return None


def check(actual: list[str], golden: list[str]) -> list[str]:
    failures = []
    for number, (line, expected) in enumerate(zip(actual, golden), start=1):
        error = rate_error(line, expected) if RATE.match(expected) else (
            None if line == expected else f"expected {expected!r}")
        if error:
            failures.append(f"line {number}: {line!r}: {error}")
    if len(actual) != len(golden):
        failures.append(f"{len(actual)} lines, expected {len(golden)}")
    return failures


def main() -> int:
    sim, image, golden_path = sys.argv[1:4]
    run = subprocess.run([sim, image], stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    text = run.stdout.decode("latin-1")
    failures = [] if "\n" not in text.replace("\r\n", "") else ["a line end without carriage return"]
    actual = text.replace("\r\n", "\n").split("\n")
    golden = open(golden_path, encoding="latin-1").read().split("\n")
    failures += check(actual, golden)
    if run.returncode != 0:
        failures.append(f"exit status {run.returncode}, expected 0")
    for failure in failures[:20]:
        print("FAIL:", failure)
    if failures:
        print(text[-3000:])
        return 1
    print(f"ok: {len(actual)} lines in order, {sum(1 for g in golden if RATE.match(g))} rates checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
