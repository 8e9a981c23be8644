#!/usr/bin/env python3
"""What reverse execution costs under boardsim --gdb: the host time of a
GDB session that continues a board program to its end (or an instruction
limit) with reverse execution (the default) and with --no-reverse, median of
RUNS runs each, and the memory of the recorded history per 1e9 instructions
as boardsim's --stats reports it.

usage: reverse_cost.py BOARDSIM BOARD_IMAGE_DIR [RUNS]"""
import os
import re
import statistics
import subprocess
import sys
import time

CASES = [("fourbench.elf", []), ("hashbench.elf", ["--max-instructions", "3000000000"])]


def session(boardsim, image, options):
    proc = subprocess.Popen([boardsim, "--gdb", "0", "--stats", *options, image], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = re.search(rb"127\.0\.0\.1:(\d+)", proc.stderr.readline()).group(1).decode()
    start = time.monotonic()
    subprocess.run(["gdb-multiarch", "-batch", "-nx", "-ex", f"target remote 127.0.0.1:{port}", "-ex", "continue",
                    image], capture_output=True, timeout=600)
    err = proc.communicate(timeout=600)[1].decode()
    return time.monotonic() - start, err


def main():
    boardsim, images = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for name, options in CASES:
        image = os.path.join(images, name)
        with_reverse, without, history = [], [], ""
        for _ in range(runs):
            seconds, err = session(boardsim, image, options)
            with_reverse.append(seconds)
            history = err
            without.append(session(boardsim, image, options + ["--no-reverse"])[0])
        on, off = statistics.median(with_reverse), statistics.median(without)
        print(f"{name}: GDB session {on:.3f} s with reverse execution, {off:.3f} s without: "
              f"ratio {on / off:.3f}")
        m = re.search(r"reverse history: (\d+) checkpoints over (\d+) instructions, ([\d.]+) MiB", history)
        if m and int(m.group(2)) > 0:
            per_billion = float(m.group(3)) / int(m.group(2)) * 1e9
            print(f"{name}: history of {m.group(2)} instructions in {m.group(1)} checkpoints: {m.group(3)} MiB, "
                  f"{per_billion:.2f} MiB per 1e9 instructions")


if __name__ == "__main__":
    main()
