#!/usr/bin/env python3
"""Run a board image on boardsim and check its UART output and exit status.

Usage: board_check.py --sim BOARDSIM --image X.elf [--golden FILE] [--stdin FILE]
                      [--leds FILE] [--status N] [--crlf keep|normalise]
                      [--contains TEXT ...] [--timeout S] [-- extra boardsim options]

--crlf keep (default) compares the bytes exactly as the board sent them,
carriage returns included; --crlf normalise turns each CR LF into LF first,
so a golden file can be kept as plain text. --leds compares the LED-port
writes (boardsim --led-log: one line per write, 8 hex digits) with FILE.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def first_difference(expected: bytes, actual: bytes) -> str:
    exp_lines = expected.split(b"\n")
    act_lines = actual.split(b"\n")
    for number, (e, a) in enumerate(zip(exp_lines, act_lines), start=1):
        if e != a:
            return f"line {number}:\n  expected: {e!r}\n  actual:   {a!r}"
    shorter = "actual" if len(act_lines) < len(exp_lines) else "expected"
    return f"{shorter} output ends early after line {min(len(exp_lines), len(act_lines))}"


def read_file(path):
    if not path:
        return None
    with open(path, "rb") as f:
        return f.read()


def show_output(actual: bytes, limit: int = 4000) -> None:
    text = actual.decode("latin-1")
    if len(text) > limit:
        text = text[:limit] + f"\n... ({len(actual)} bytes in all)"
    print("---- actual output ----")
    print(text)
    print("-----------------------")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--golden")
    parser.add_argument("--stdin")
    parser.add_argument("--leds")
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--crlf", choices=["keep", "normalise"], default="keep")
    parser.add_argument("--contains", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("sim_args", nargs="*")
    args = parser.parse_args()

    try:
        stdin = open(args.stdin, "rb") if args.stdin else subprocess.DEVNULL
        expected = read_file(args.golden)
        expected_leds = read_file(args.leds)
    except OSError as e:
        print(f"FAIL: cannot read {e.filename}: {e.strerror}")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        led_log = os.path.join(tmp, "leds.log")
        sim_args = [*args.sim_args, "--led-log", led_log] if args.leds else args.sim_args
        try:
            run = subprocess.run([args.sim, *sim_args, args.image], stdin=stdin,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print(f"FAIL: boardsim did not finish within {args.timeout} s")
            return 1
        except OSError as e:
            print(f"FAIL: cannot run {args.sim}: {e.strerror}")
            return 1
        leds = b""
        if args.leds and os.path.exists(led_log):
            with open(led_log, "rb") as f:
                leds = f.read()
    actual = run.stdout
    if args.crlf == "normalise":
        actual = actual.replace(b"\r\n", b"\n")

    failures = []
    if run.returncode != args.status:
        failures.append(f"exit status {run.returncode}, expected {args.status}")
    if args.golden:
        if actual != expected:
            failures.append("output differs from " + args.golden + " at " + first_difference(expected, actual))
    if args.leds:
        if leds != expected_leds:
            failures.append("LED writes differ from " + args.leds + " at " + first_difference(expected_leds, leds))
    for text in args.contains:
        # Escapes such as \r and \n in the text stand for those bytes.
        wanted = text.encode("latin-1").decode("unicode_escape").encode("latin-1")
        if wanted not in actual:
            failures.append(f"output lacks {text!r}")

    if failures:
        for failure in failures:
            print("FAIL:", failure)
        if run.stderr:
            print("---- boardsim stderr ----")
            print(run.stderr.decode("latin-1", "replace")[-4000:])
        show_output(actual)
        return 1
    print(f"ok: {len(actual)} bytes of output, exit status {run.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
