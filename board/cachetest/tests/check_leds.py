#!/usr/bin/env python3
"""Runs cachetest on boardsim a little past two sweep passes and checks what
the LEDs showed: the byte-lane writes, the GPIO relay, then in every pass the
word at 0x40010000 followed by the counts 0 .. 262142. Nothing on the UART.
Then times a pass to the instruction: from the first LED write of pass 1 to
the first of pass 2 there are exactly 22 instructions a step and 3 more, so
no delay slot between the passes idles.

Usage: check_leds.py BOARDSIM CACHETEST.elf
"""
import os
import subprocess
import sys
import tempfile

STEPS = 262144            # steps per pass
LIMIT = 13_000_000        # instructions: a little more than two passes (22 a step)
PASS_INSTRUCTIONS = 22 * STEPS + 3
PORT_STEPS = 5            # LED writes before the sweep


def led_writes(sim: str, image: str, limit: int) -> int:
    """How many LED writes the first `limit` instructions make."""
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "leds.log")
        subprocess.run([sim, "--max-instructions", str(limit), "--led-log", log_path, image],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        with open(log_path) as f:
            return sum(1 for line in f if line.strip())


def first_sweep_write(sim: str, image: str) -> int:
    """The instruction count at which the sweep's first LED write is done."""
    low, high = 0, 1_000_000   # fewer writes than the port steps and one more
    if led_writes(sim, image, high) <= PORT_STEPS:
        return -1
    while high - low > 1:
        middle = (low + high) // 2
        if led_writes(sim, image, middle) > PORT_STEPS:
            high = middle
        else:
            low = middle
    return high


def pass_length_failures(sim: str, image: str) -> list[str]:
    start = first_sweep_write(sim, image)
    if start < 0:
        return ["the sweep did not start within 1000000 instructions"]
    second = start + PASS_INSTRUCTIONS   # pass 2's first LED write, when no cycle idles
    before, at = led_writes(sim, image, second - 1), led_writes(sim, image, second)
    expected = PORT_STEPS + STEPS
    if (before, at) != (expected, expected + 1):
        return [f"pass 1 does not take {PASS_INSTRUCTIONS} instructions: {before} and {at} LED writes "
                f"after {second - 1} and {second}, expected {expected} and {expected + 1}"]
    return []


def main() -> int:
    sim, image = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "leds.log")
        run = subprocess.run([sim, "--max-instructions", str(LIMIT), "--led-log", log_path, image],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        with open(log_path) as f:
            leds = [int(line, 16) for line in f if line.strip()]

    failures = []
    if run.returncode != 124:
        failures.append(f"exit status {run.returncode}, expected 124 (instruction limit)")
    if run.stdout:
        failures.append(f"UART output {run.stdout[:80]!r}, expected none")

    prologue = [0x00000012, 0x00003412, 0x00563412, 0x78563412, 0x78563412]
    if leds[:5] != prologue:
        failures.append("port steps showed " + " ".join(f"{v:08x}" for v in leds[:5]))

    sweep = leds[5:]
    one_pass = [0] + list(range(STEPS - 1))   # word at 0x40010000 (never written: 0), then 0..262142
    if len(sweep) < 2 * STEPS + 1:
        failures.append(f"only {len(sweep)} sweep values, expected more than two passes")
    for number in range(2):
        shown = sweep[number * STEPS:(number + 1) * STEPS]
        if shown != one_pass:
            first = next(i for i, (a, b) in enumerate(zip(shown, one_pass)) if a != b) if len(shown) == STEPS else len(shown)
            failures.append(f"pass {number + 1} differs at step {first}")
    if STEPS - 1 in sweep:
        failures.append("262143 was shown")
    if sweep[2 * STEPS:2 * STEPS + 3] != [0, 0, 1]:
        failures.append("the third pass does not restart the count")

    if not failures:
        failures += pass_length_failures(sim, image)

    for failure in failures:
        print("FAIL:", failure)
    if run.stderr:
        print(run.stderr.decode(errors="replace")[-2000:])
    if not failures:
        print(f"ok: {len(leds)} LED writes, two full passes checked, a pass takes {PASS_INSTRUCTIONS} instructions")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
