#!/usr/bin/env python3
"""Reverse execution against running forward over the same span, under
boardsim --gdb with the real gdb-multiarch: each case runs one GDB session
that times a forward command and the reverse command that goes back over the
same span, and prints their ratio (median over RUNS sessions).

Cases:
  many-hits   hashbench: a conditional breakpoint GDB evaluates at every call
              of MDfinish (never true), continue to an instruction limit,
              then reverse-continue back over every hit to main
  many-hits-dense   the same with a breakpoint on compress, called every
              few thousand instructions, over a short span
  far-1e9     hashbench: continue from main to 1e9 instructions, then
              reverse-continue back to main (no hit in between)
  far-2e9     the same to 2e9
  far-1e9-small-interval   far-1e9 with --reverse-interval 100000
  watch       taskbench: a write watchpoint on tasklist (last written while
              the tasks are created), continue to 1e9 instructions, then
              reverse-continue back to that write

usage: reverse_ratio.py BOARDSIM BOARD_IMAGE_DIR [RUNS]"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

TIMEOUT = 900

TIMER = r'''
import time
def timed(label, command):
    start = time.monotonic()
    gdb.execute(command, to_string=True)
    print("@@%s %.6f" % (label, time.monotonic() - start))
'''

# name, image, boardsim options, GDB commands before, forward command, reverse command
CASES = [
    ("many-hits", "hashbench.elf", ["--max-instructions", "1100000000"],
     ["break main", "continue", "set $hits = 0", "break MDfinish if ++$hits < 0"],
     "continue", "reverse-continue"),
    ("many-hits-dense", "hashbench.elf", ["--max-instructions", "15000000"],
     ["break main", "continue", "set $hits = 0", "break compress if ++$hits < 0"],
     "continue", "reverse-continue"),
    ("far-1e9", "hashbench.elf", ["--max-instructions", "1000000000"], ["break main", "continue"],
     "continue", "reverse-continue"),
    ("far-2e9", "hashbench.elf", ["--max-instructions", "2000000000"], ["break main", "continue"],
     "continue", "reverse-continue"),
    ("far-1e9-small-interval", "hashbench.elf",
     ["--max-instructions", "1000000000", "--reverse-interval", "100000"], ["break main", "continue"],
     "continue", "reverse-continue"),
    ("watch", "taskbench.elf", ["--max-instructions", "1000000000"],
     ["break schedule", "continue", "delete", "watch tasklist"], "continue", "reverse-continue"),
]


def session(boardsim, image, options, before, forward, reverse, tmp):
    proc = subprocess.Popen([boardsim, "--gdb", "0", *options, image], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = re.search(rb"127\.0\.0\.1:(\d+)", proc.stderr.readline()).group(1).decode()
    script = os.path.join(tmp, "timer.py")
    with open(script, "w") as f:
        f.write(TIMER)
    commands = ["set pagination off", f"target remote 127.0.0.1:{port}", f"source {script}", *before,
                f'python timed("forward", "{forward}")', "print $hits", "monitor when",
                "set $hits = 0", f'python timed("reverse", "{reverse}")', "print $hits", "monitor when",
                "kill"]
    args = ["gdb-multiarch", "-batch", "-nx"]
    for c in commands:
        args += ["-ex", c]
    out = subprocess.run(args + [image], capture_output=True, text=True, timeout=TIMEOUT)
    proc.kill()
    proc.communicate(timeout=TIMEOUT)
    text = out.stdout + out.stderr
    times = dict(re.findall(r"@@(\w+) ([\d.]+)", text))
    if "forward" not in times or "reverse" not in times:
        raise SystemExit(f"session failed:\n{text}")
    whens = [int(n) for n in re.findall(r"instruction (\d+)", text)]
    hits = re.findall(r"\$\d+ = (\d+)", text)
    return float(times["forward"]), float(times["reverse"]), whens, hits


def main():
    boardsim, images = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    only = sys.argv[4].split(",") if len(sys.argv) > 4 else None
    print(f"medians of {runs} sessions; span: instructions between the two stops")
    print(f"{'case':26} {'span':>12} {'hits':>6} {'forward s':>10} {'reverse s':>10} {'reverse/forward':>16}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, image, options, before, forward, reverse in CASES:
            if only and name not in only:
                continue
            fwd, rev = [], []
            for _ in range(runs):
                f, r, whens, hits = session(boardsim, os.path.join(images, image), options, before, forward,
                                            reverse, tmp)
                fwd.append(f)
                rev.append(r)
            span = whens[0] - whens[1] if len(whens) == 2 else 0
            count = hits[0] if hits and hits[0] != "0" else "-"
            f, r = statistics.median(fwd), statistics.median(rev)
            print(f"{name:26} {span:12d} {count:>6} {f:10.3f} {r:10.3f} {r / f:16.2f}")


if __name__ == "__main__":
    main()
