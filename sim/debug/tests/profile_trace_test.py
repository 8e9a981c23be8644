#!/usr/bin/env python3
"""Checks boardsim --profile and --trace on board images.

usage: profile_trace_test.py BOARDSIM BOARD_IMAGE_DIR"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exit_status  # noqa: E402


def run(boardsim, *args):
    return subprocess.run([boardsim, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def rows(text, kind, columns):
    """Records of one kind: its columns after the kind, the last one the rest of the line."""
    out = []
    for line in text.splitlines():
        fields = line.split(None, columns)
        if fields and fields[0] == kind:
            out.append(fields[1:])
    return out


def check_profile(boardsim, images, tmp):
    path = os.path.join(tmp, "profile.txt")
    result = run(boardsim, "--max-instructions", "3000000", "--profile", path,
                 os.path.join(images, "hashbench.elf"))
    assert result.returncode == exit_status.LIMIT, result
    text = open(path).read()
    functions = rows(text, "function", 5)
    assert functions and functions[0][4].startswith("compress("), text
    counts = [int(f[1]) for f in functions]
    assert counts == sorted(counts, reverse=True), "functions not sorted"
    assert sum(counts) == 3000000, "function instructions do not add up to the run's"
    assert int(functions[0][3]) > 0, "compress is called but has no calls"
    blocks = rows(text, "block", 6)
    assert blocks and "compress" in blocks[0][5], text
    assert abs(sum(float(f[0].rstrip("%")) for f in functions) - 100) < 0.1


def check_trace(boardsim, images, tmp):
    image = os.path.join(images, "fourbench.elf")
    path = os.path.join(tmp, "trace.txt")
    assert run(boardsim, "--trace", path, "--trace-window", "0:3", image).returncode == 0
    lines = [l.split("\t") for l in open(path).read().splitlines()]
    # The startup code sets the stack pointer first.
    assert len(lines) == 3 and lines[0][:3] == ["0", "40000000", "entry"], lines
    assert lines[0][3].startswith("lui sp,") and lines[0][4].startswith("sp="), lines
    assert [int(l[0]) for l in lines] == [0, 1, 2] and lines[1][2] == "entry+0x4"

    assert run(boardsim, "--trace", path, "--trace-range", "ab", "--max-instructions", "200000",
               image).returncode == exit_status.LIMIT
    lines = open(path).read().splitlines()
    assert lines and all(re.match(r"\d+\t[0-9a-f]{8}\tab(\+0x[0-9a-f]+)?\t", l) for l in lines), \
        lines[:5]


def check_trace_end(boardsim, images, tmp):
    """The last line says how the run ended: the guest's exit with its status,
    also after an exception report (whose last exception is long handled)."""
    path = os.path.join(tmp, "trace.txt")
    for name, status in (("rt_hello", 3), ("rt_fault_load", 4)):
        result = run(boardsim, "--trace", path, os.path.join(images, name + ".elf"))
        assert result.returncode == status, (name, result)
        last = open(path).read().splitlines()[-1].split("\t")
        assert last[2] == "_exit" and last[4] == f"exit {status}", (name, last)


def check_errors(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    for args in (["--trace-range", "0:1", image],
                 ["--trace", "/dev/null", "--trace-range", "nosuchfunction", image],
                 ["--trace", "/dev/null", "--trace-window", "5", image],
                 ["--gdb", "0", "--profile", "/dev/null", image],
                 ["--gdb", "70000", image]):
        result = run(boardsim, *args)
        assert result.returncode == exit_status.USAGE and result.stderr, (args, result)


def main():
    boardsim, images = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        check_profile(boardsim, images, tmp)
        check_trace(boardsim, images, tmp)
        check_trace_end(boardsim, images, tmp)
        check_errors(boardsim, images)
    print("ok")


if __name__ == "__main__":
    main()
