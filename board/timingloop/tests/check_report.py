#!/usr/bin/env python3
"""Run timingloop (natively or on boardsim) and check its report.

Usage: check_report.py [--crlf] [--draws N] -- COMMAND [ARGS...]

Checks the exit status (0), the header, the first symbol blocks, the shape
of every symbol block, where the clock scan put the end of each in-phase
window, the closing report and the total length. --crlf requires every line
feed to come as carriage return plus line feed (board console); --draws N
expects the draw-counting build's final "ran1 draws: N" line.
"""
import argparse
import collections
import re
import subprocess
import sys

L = 10
N = 2500

HEADER = """sigma=0.000000
Data rate: 4800 symbols/sec
Sample rate at DTTL input: 48000 samples/sec
Samples per symbol: 10
Random delay set to: -0.329244 symbols (18 samples)
Transition density used in random bit generation: 0.500000
Es/No: 600.000000 dB
Loop bandwidth: 48.000000 Hz
Doppler: 4.800000 Hz
Simulation length: 2500 symbols (25018 samples)

"""

FIRST_BLOCKS = """Symbol # 2
I[9:18] :
__________
Q[14:23] :
__________

Symbol # 3
I[20:29] :
"""

REPORT = """Simulation: var: 0.000311 rad^2  loop SNR: 35.073099 dB ss error: -13.634962%
Theory:     var: 0.000000 rad^2  loop SNR: 1223.010300 dB ss error: 2.500000%
Done.
"""

BLOCK = re.compile(r"Symbol # (\d+)\nI\[(-?\d+):(-?\d+)\] :\n([-_]*)\nQ\[(-?\d+):(-?\d+)\] :\n([-_]*)\n\n")

# End-of-bit offset within the symbol -> number of symbols: the clock wraps
# after offset 8, 7 or 9 (offset 7, 6, 8), or not at all (offset 9).
EXPECTED_SCAN = {7: 1880, 6: 594, 8: 23, 9: 2}
TOTAL_LENGTH = 172400


def check(text: str, draws):
    failures = []
    if draws is not None:
        tail = f"ran1 draws: {draws}\n"
        if not text.endswith(tail):
            failures.append(f"output does not end with {tail!r}: {text[-60:]!r}")
        text = text[: -len(tail)] if text.endswith(tail) else text
    if not text.startswith(HEADER):
        failures.append(f"header differs: {text[:len(HEADER)]!r}")
    if not text[len(HEADER):].startswith(FIRST_BLOCKS):
        failures.append(f"first symbol blocks differ: {text[len(HEADER):len(HEADER) + 80]!r}")
    if not text.endswith(REPORT):
        failures.append(f"report differs: {text[-len(REPORT):]!r}")
    if len(text) != TOTAL_LENGTH:
        failures.append(f"{len(text)} characters, expected {TOTAL_LENGTH}")

    body = text[len(HEADER):len(text) - len(REPORT)]
    scan = collections.Counter()
    position, symbol = 0, 2
    while position < len(body):
        m = BLOCK.match(body, position)
        if not m:
            failures.append(f"malformed block for symbol {symbol}: {body[position:position + 80]!r}")
            break
        i, i_first, i_last, i_pic, q_first, q_last, q_pic = m.groups()
        i, i_first, i_last, q_first, q_last = map(int, (i, i_first, i_last, q_first, q_last))
        if (i != symbol or i_last - i_first != L - 1 or q_first != i_first + 5 or q_last != i_last + 5
                or len(i_pic) != L or len(q_pic) != L):
            failures.append(f"inconsistent block: {m.group(0)!r}")
            break
        scan[i_last - (i - 1) * L] += 1
        position, symbol = m.end(), symbol + 1
    if symbol != N + 1:
        failures.append(f"blocks end at symbol {symbol - 1}, expected {N}")
    if dict(scan) != EXPECTED_SCAN:
        failures.append(f"end-of-bit offsets {dict(scan)}, expected {EXPECTED_SCAN}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--draws", type=int)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    try:
        run = subprocess.run(args.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        print(f"FAIL: no result within {args.timeout} s")
        return 1
    output = run.stdout
    failures = []
    if run.returncode != 0:
        failures.append(f"exit status {run.returncode}, expected 0")
    if args.crlf:
        if output.count(b"\n") != output.count(b"\r\n") or output.count(b"\r") != output.count(b"\r\n"):
            failures.append("line ends are not all carriage return plus line feed")
        output = output.replace(b"\r\n", b"\n")
    failures += check(output.decode("latin-1"), args.draws)

    for failure in failures:
        print("FAIL:", failure)
    if failures and run.stderr:
        print("---- stderr ----")
        print(run.stderr.decode("latin-1", "replace")[-2000:])
    if not failures:
        print(f"ok: {len(run.stdout)} bytes, exit status 0")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
