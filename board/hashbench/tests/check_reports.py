#!/usr/bin/env python3
"""Run the hashbench image on boardsim under an instruction limit and check
the reports it printed before the limit stopped it.

Usage: check_reports.py --sim BOARDSIM --image hashbench.elf --limit N [--min-reports K]

Every report must be the reference digest line, the count line
"N Hashes/s of 1 Mbit message => N Mbit/s" (rate = count x 1 Mbit) and an
empty line, each ended by CR LF; the output may end inside a report. A
window may count 0 hashes: on a slow clock one hash can outlast a second.
"""
import argparse
import re
import subprocess
import sys

DIGEST = b"FC207B84401C490B8D6988D24920019041777259"
REPORT = re.compile(DIGEST + rb"\r\n(\d+) Hashes/s of 1 Mbit message => (\d+) Mbit/s\r\n\r\n")


def is_report_start(text: bytes) -> bool:
    """Whether text is the beginning of a report (the limit can cut one short)."""
    head = DIGEST + b"\r\n"
    if len(text) <= len(head):
        return head.startswith(text)
    if not text.startswith(head):
        return False
    line = text[len(head):]
    count = re.match(rb"\d+", line).group() if line[:1].isdigit() else b""
    if not count:
        return False
    return (count + b" Hashes/s of 1 Mbit message => " + count + b" Mbit/s\r\n\r\n").startswith(line)


def check(output: bytes, min_reports: int) -> list[str]:
    failures = []
    at = 0
    counts = []
    while (match := REPORT.match(output, at)) is not None:
        count, rate = int(match.group(1)), int(match.group(2))
        if rate != count:
            failures.append(f"report {len(counts) + 1}: {rate} Mbit/s for {count} hashes of 1 Mbit")
        counts.append(count)
        at = match.end()
    rest = output[at:]
    if not is_report_start(rest):
        failures.append(f"unexpected text after {len(counts)} reports: {rest[:80]!r}")
    if len(counts) < min_reports:
        failures.append(f"{len(counts)} complete reports, expected at least {min_reports}")
    print(f"{len(counts)} reports, hashes per second: {counts}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--limit", type=int, required=True)
    parser.add_argument("--min-reports", type=int, default=1)
    args = parser.parse_args()

    run = subprocess.run([args.sim, "--max-instructions", str(args.limit), args.image],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    failures = check(run.stdout, args.min_reports)
    if run.returncode != 124:
        failures.append(f"exit status {run.returncode}, expected 124 (instruction limit)")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(run.stdout[-2000:].decode("latin-1"))
        print(run.stderr[-2000:].decode("latin-1"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
