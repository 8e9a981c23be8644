#!/usr/bin/env python3
"""Reverse execution under boardsim --gdb with the real gdb-multiarch:
reverse-continue back to an earlier breakpoint hit with that hit's registers
and memory, reverse-stepi across a taken jump and its delay slot, a
watchpoint found backwards at the last write, the start of the recorded
history, replayed UART input, the memory budget, and forward again to the
end with the output and exit status of a run without GDB.

usage: reverse_session_test.py BOARDSIM BOARD_IMAGE_DIR
Exit status 77 (skipped) when gdb-multiarch is not installed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_session_test import TIMEOUT, Board, expect, gdb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exit_status  # noqa: E402


def plain_run(boardsim, image, stdin_path=None):
    with open(stdin_path or os.devnull, "rb") as stdin:
        r = subprocess.run([boardsim, image], stdin=stdin, capture_output=True, timeout=TIMEOUT)
    return r.returncode, r.stdout


def between(text, mark):
    """What GDB printed between `echo @@mark` and the next marker."""
    match = re.search(rf"@@{mark}\n(.*?)(?=@@|\Z)", text, re.S)
    return match.group(1) if match else None


def dump(mark):
    return [f"echo @@{mark}\\n", "info registers", "x/32xw $sp", "output nodes", "echo \\n@@end\\n"]


def fourbench_back_and_forth(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    # Checkpoints close together, so that going back crosses several of them.
    board = Board(boardsim, image, options=["--reverse-interval", "1000"])
    out = gdb(board.port, image, [
        "break ab", "continue", "continue", *dump("second"),
        "continue", *dump("third"),
        "reverse-continue", *dump("back"),
        # ab was entered by a jal: back into its delay slot, then onto the jal.
        "reverse-stepi", "echo @@slot\\n", "print/x $pc", "x/i $pc",
        "reverse-stepi", "echo @@jump\\n", "print/x $pc", "x/i $pc",
        "stepi", "echo @@forward\\n", "print/x $pc",
        # nodes++ at the start of ab, then find that write backwards.
        "next", "next", "echo @@after\\n", "print nodes",
        "watch nodes", "reverse-continue", "echo @@watch\\n", "x/i $pc", "print nodes",
        "delete", "continue", "continue"])
    status, uart, _ = board.finish()
    expect(between(out, "second") and between(out, "second") == between(out, "back"),
           "reverse-continue did not come back to the second hit with its registers and memory", out)
    expect(between(out, "third") != between(out, "back"), "the third hit looks like the second", out)
    expect(out.count("Breakpoint 1, ") >= 4, "reverse-continue did not report the breakpoint", out)
    pc_value = lambda mark: int(re.search(r"= 0x([0-9a-f]+)", between(out, mark)).group(1), 16)
    slot, jump, forward = pc_value("slot"), pc_value("jump"), pc_value("forward")
    expect(slot == jump + 4, f"reverse-stepi: delay slot 0x{slot:x} is not after the jump 0x{jump:x}", out)
    expect(re.search(r"\tjal\s", between(out, "jump")), "the second reverse-stepi is not on the jal", out)
    ab = int(re.search(r"Breakpoint 1 at 0x([0-9a-f]+)", out).group(1), 16)
    expect(forward == ab, "stepi from the jal did not enter ab", out)
    nodes_after = int(re.search(r"\$\d+ = (\d+)", between(out, "after")).group(1))
    watch = between(out, "watch")
    expect(re.search(rf"Old value = {nodes_after}\s+New value = {nodes_after - 1}", out),
           "the watchpoint did not find the last write of nodes backwards", out)
    expect(re.search(r"\tsw\s", watch) and re.search(rf"\$\d+ = {nodes_after - 1}\b", watch),
           "the reverse watchpoint stop is not on the store, before it wrote", out)
    plain_status, plain_uart = plain_run(boardsim, image)
    expect("exited normally" in out and status == plain_status == 0, f"exit status {status}", out)
    expect(uart == plain_uart, "UART output differs from a run without GDB (repeated or lost output)",
           uart.decode(errors="replace"))


def start_of_history(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break ab", "continue", "continue", "reverse-finish",
                                  "echo @@finish\\n", "x/i $pc - 4", "delete", "reverse-continue",
                                  "echo @@begin\\n", "print/x $pc", "reverse-stepi", "continue", "continue"])
    status, uart, _ = board.finish()
    # reverse-finish ends in the caller, just after the jal that called ab: on its delay slot.
    expect(re.search(r"\tjal\s+0x[0-9a-f]+ <_Z2abii>", between(out, "finish") or ""),
           "reverse-finish did not stop at the call of ab", out)
    expect(out.count("No more reverse-execution history") == 2,
           "GDB was not told that it reached the start of the history", out)
    expect(re.search(r"= 0x40000000\b", between(out, "begin") or ""), "not back at the entry point", out)
    expect(status == 0 and uart == plain_run(boardsim, image)[1], "forward again: different end", out)


def phrasegen_replays_input(boardsim, images, tmp):
    image = os.path.join(images, "phrasegen.elf")
    keys = os.path.join(tmp, "keys")
    with open(keys, "wb") as f:
        f.write(b"abcdex")
    board = Board(boardsim, image, stdin_path=keys)
    # Back over two sentences and the key presses before them, then on to the end.
    out = gdb(board.port, image, ["break satz_aus", "continue", "continue", "continue",
                                  "reverse-continue", "reverse-continue", "echo @@back\\n",
                                  "info registers pc", "delete", "continue", "continue"])
    status, uart, _ = board.finish()
    expect(out.count("Breakpoint 1, ") == 5, "breakpoint hits forward and back", out)
    plain_status, plain_uart = plain_run(boardsim, image, keys)
    expect(status == plain_status == 0 and "exited normally" in out, f"exit status {status}", out)
    expect(uart == plain_uart, "the sentences after going back differ from a run without GDB",
           uart.decode("latin-1"))


def write_starts_history_afresh(boardsim, images):
    """A change made from GDB in the past becomes the start of a new history."""
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break ab", "continue", "continue", "continue", "reverse-continue",
                                  "set var nodes = 100", "continue", "echo @@on\\n", "output nodes",
                                  "echo \\n@@end\\n", "reverse-continue", "echo @@back\\n", "output nodes",
                                  "echo \\n@@end\\n", "reverse-continue", "delete", "continue", "continue"])
    status, _, _ = board.finish()
    value = lambda mark: (between(out, mark) or "").strip()
    expect(value("on") == "101", "the write did not take effect", out)
    expect(value("back") == "100", "going back did not return to the breakpoint where nodes was set", out)
    expect(out.count("No more reverse-execution history") == 1, "the history did not start at the write", out)
    expect(status == 0 and "exited normally" in out, f"exit status {status}", out)


def real_time_replayed(boardsim, images):
    """Under --real-time, going back before the end time of the first solve is
    read and waiting there must not change that reading: it is replayed."""
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image, options=["--real-time"])
    out = gdb(board.port, image, ["break gettimeofday", "continue", "continue", "continue", "continue",
                                  "finish", "reverse-continue", "reverse-continue", "shell sleep 2",
                                  "delete", "continue", "continue"])
    status, uart, _ = board.finish()
    first = re.search(rb"(\d+) msec", uart)
    expect(status == 0 and first, f"exit status {status}", out + uart.decode(errors="replace"))
    expect(int(first.group(1)) < 1500, "the timer reading was taken again instead of replayed",
           out + uart.decode(errors="replace"))


def budget_drops_oldest(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image, options=["--reverse-budget", "64K", "--stats"])
    # The last solve runs for most of the program: finish it, then all the way back.
    out = gdb(board.port, image, ["break solve", "ignore 1 3", "continue", "delete", "finish",
                                  "reverse-continue", "echo @@begin\\n", "print/x $pc", "continue", "continue"])
    status, _, err = board.finish()
    expect("No more reverse-execution history" in out, "no start of history reported", out)
    begin = between(out, "begin") or ""
    expect(re.search(r"= 0x[0-9a-f]+", begin) and "0x40000000" not in begin,
           "with a small budget the oldest checkpoints should have been dropped", out + err)
    expect(re.search(r"reverse history: 2 checkpoints over \d+ instructions, [\d.]+ MiB \(budget 0\.062 MiB\)",
                     err), "the history kept more than the budget allows", err)
    expect(status == 0, f"exit status {status}", out + err)


def flushed_dump(mark):
    return ["maintenance flush register-cache", *dump(mark)]


def when(out, mark):
    """The count monitor when printed after the marker."""
    match = re.search(r"instruction (\d+)", between(out, mark) or "")
    expect(match, f"no monitor when output after @@{mark}", out)
    return int(match.group(1))


def end_of_program_and_seek(boardsim, images):
    """The end of the program is a stop to go back from; monitor when counts
    instructions, and monitor seek, backward and forward, lands where a
    fresh run to that instruction does."""
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image)
    out = gdb(board.port, image, [
        "echo @@zero\n", "monitor when", "stepi", "echo @@one\n", "monitor when",
        "break ab", "continue", "continue", "echo @@hit\n", "monitor when", *dump("second"),
        "delete", "continue", "echo @@atend\n", "monitor when", "watch nodes", "reverse-continue",
        "echo @@watch\n", "print nodes", "delete", "continue", "continue"])
    status, uart, _ = board.finish()
    expect((when(out, "zero"), when(out, "one")) == (0, 1), "monitor when before and after a stepi", out)
    expect("the program is ending with exit status 0" in out, "no stop at the end of the program", out)
    change = re.search(r"Old value = (\d+)\s+New value = (\d+)", between(out, "atend") or "")
    expect(change and int(change.group(2)) == int(change.group(1)) - 1 and when(out, "atend") > when(out, "hit"),
           "reverse-continue from the end did not find the last write of nodes", out)
    expect("exited normally" in out and status == 0 and uart == plain_run(boardsim, image)[1],
           "continuing from the stop at the end did not end the program as a plain run does", out)
    hit = when(out, "hit")
    board = Board(boardsim, image)  # backward from the end
    back = gdb(board.port, image, ["continue", f"monitor seek {hit}", *flushed_dump("second"),
                                   "monitor restart", "echo @@restart\n", "monitor when",
                                   "maintenance flush register-cache", "print/x $pc", "kill"])
    board.finish()
    board = Board(boardsim, image)  # forward from the start
    ahead = gdb(board.port, image, [f"monitor seek {hit}", *flushed_dump("second"), "kill"])
    board.finish()
    expect(between(back, "second") == between(out, "second"), "monitor seek back: not the state of the hit", back)
    expect(between(ahead, "second") == between(out, "second"), "monitor seek ahead: not the state of the hit",
           ahead)
    expect(when(back, "restart") == 0 and "= 0x40000000" in between(back, "restart"), "monitor restart", back)


def long_run_agrees(boardsim, images):
    """hashbench over 2e8 instructions: reverse-continue comes back to the
    hits a forward run saw, with their registers and memory, and a reverse
    watchpoint on a long run to the state a forward one reported."""
    image = os.path.join(images, "hashbench.elf")
    probe = Board(boardsim, image)
    out = gdb(probe.port, image, ["break MDfinish", "ignore 1 39", "continue", "continue", "continue",
                                  "echo @@last\n", "monitor when", "kill"])
    probe.finish()
    limit = when(out, "last") + 1000
    board = Board(boardsim, image, options=["--max-instructions", str(limit)])
    marks = ["first", "second", "third"]
    forward = ["break MDfinish", "ignore 1 39", "continue", *dump("first"), "continue", *dump("second"),
               "continue", *dump("third"), "delete", "continue"]
    backward = ["break MDfinish"] + [c for m in reversed(marks) for c in ["reverse-continue", *dump("back" + m)]]
    out = gdb(board.port, image, forward + backward + ["kill"])
    board.finish()
    for m in marks:
        expect(between(out, m) and between(out, m) == between(out, "back" + m),
               f"reverse-continue to the {m} hit: registers or memory differ", out)
    # tasklist is written while the tasks are made, then never: the reverse
    # watchpoint goes back over the whole run to the last write.
    image = os.path.join(images, "taskbench.elf")
    board = Board(boardsim, image, options=["--max-instructions", "200000000"])
    out = gdb(board.port, image, ["break createtasks", "continue", "finish", "delete", "watch tasklist",
                                  "reverse-continue", "echo @@back\n", "print/x $pc", "print tasklist",
                                  "stepi", *dump("after"), "continue", "reverse-continue", "kill"])
    board.finish()
    board = Board(boardsim, image)
    fresh = gdb(board.port, image, ["break createtasks", "continue", "finish", "delete", "watch tasklist",
                                    "reverse-continue", "stepi", *dump("after"), "kill"])
    board.finish()
    expect(re.search(r"Old value = \(task \*\) 0x[0-9a-f]+\s+New value = .*\s+createtask .*id=6\)", out),
           "the reverse watchpoint did not stop at the last write of tasklist, for task 6", out)
    expect(between(out, "after") and between(out, "after") == between(fresh, "after"),
           "the reverse watchpoint differs", out + fresh)


def without_reverse(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image, options=["--no-reverse"])
    out = gdb(board.port, image, ["break ab", "continue", "reverse-continue", "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect("does not support this command" in out and status == 0, "--no-reverse still reverses", out)
    r = subprocess.run([boardsim, "--no-reverse", image], capture_output=True, timeout=TIMEOUT)
    expect(r.returncode == exit_status.USAGE and b"need --gdb" in r.stderr, "--no-reverse without --gdb", r.stderr)


def main():
    if shutil.which("gdb-multiarch") is None:
        print("SKIP: gdb-multiarch is not installed")
        return 77
    boardsim, images = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tests = [fourbench_back_and_forth, start_of_history, lambda b, i: phrasegen_replays_input(b, i, tmp),
                 write_starts_history_afresh, real_time_replayed, budget_drops_oldest, without_reverse,
                 end_of_program_and_seek, long_run_agrees]
        names = ["fourbench_back_and_forth", "start_of_history", "phrasegen_replays_input",
                 "write_starts_history_afresh", "real_time_replayed", "budget_drops_oldest",
                 "without_reverse", "end_of_program_and_seek", "long_run_agrees"]
        for name, test in zip(names, tests):
            try:
                test(boardsim, images)
                print(f"ok   {name}")
            except (AssertionError, subprocess.TimeoutExpired, OSError) as e:
                failures += 1
                print(f"FAIL {name}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
