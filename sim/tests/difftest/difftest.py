#!/usr/bin/env python3
"""Differential test of boardsim against qemu-mipsel: generated MIPS-I
programs (generate.py) run as a board image on boardsim and as a Linux/MIPS
program under qemu-mipsel; their final registers and data buffer must agree.

usage: difftest.py BOARDSIM [COUNT [FIRST_SEED]]
Exit status 77 (skipped) when qemu-mipsel is not installed."""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUT = os.path.join(HERE, "program.ld")
TIMEOUT = 60


def build(source, folder, linux):
    name = "linux" if linux else "board"
    obj, exe = os.path.join(folder, name + ".o"), os.path.join(folder, name + ".elf")
    defs = ["--defsym", "LINUX=1"] if linux else []
    subprocess.run(["mipsel-linux-gnu-as", "-march=r3000", "-EL", *defs, source, "-o", obj], check=True,
                   capture_output=True)
    subprocess.run(["mipsel-linux-gnu-ld", "-EL", "-T", LAYOUT, obj, "-o", exe], check=True, capture_output=True)
    return exe


def words(dump):
    return [int.from_bytes(dump[i:i + 4], "little") for i in range(0, len(dump), 4)]


def compare(board, qemu):
    """The differences, one line each (empty when the runs agree)."""
    size = generate.BUF + 4 * len(generate.NAMES)
    if len(board) != size or len(qemu) != size:
        return [f"output length: board {len(board)}, qemu {len(qemu)}, expected {size}"]
    out = []
    for name, b, q in zip(generate.NAMES, words(board[generate.BUF:]), words(qemu[generate.BUF:])):
        if b != q:
            out.append(f"{name}: board {b:#010x}, qemu {q:#010x}")
    for i in range(generate.BUF):
        if board[i] != qemu[i]:
            out.append(f"buf+{i}: board {board[i]:#04x}, qemu {qemu[i]:#04x}")
    return out


def run_one(boardsim, seed, keep_dir):
    source_text = generate.Program(seed).source()
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "program.S")
        with open(source, "w") as f:
            f.write(source_text)
        board_image, linux_image = build(source, folder, False), build(source, folder, True)
        board = subprocess.run([boardsim, "--max-instructions", "1000000", board_image], capture_output=True,
                               timeout=TIMEOUT)
        qemu = subprocess.run(["qemu-mipsel", linux_image], capture_output=True, timeout=TIMEOUT)
        problems = []
        if board.returncode != 0:
            problems.append(f"boardsim exit status {board.returncode}: {board.stderr.decode(errors='replace')}")
        if qemu.returncode != 0:
            problems.append(f"qemu-mipsel exit status {qemu.returncode}: {qemu.stderr.decode(errors='replace')}")
        if not problems:
            problems = compare(board.stdout, qemu.stdout)
        if problems:
            kept = os.path.join(keep_dir, f"seed-{seed}.S")
            shutil.copy(source, kept)
            problems.insert(0, f"seed {seed} (program kept as {kept}):")
        return problems


def main():
    if shutil.which("qemu-mipsel") is None:
        print("SKIP: qemu-mipsel is not installed (Debian qemu-user)")
        return 77
    boardsim = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    keep_dir = tempfile.mkdtemp(prefix="difftest-")
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        for problems in pool.map(lambda s: run_one(boardsim, s, keep_dir), range(first, first + count)):
            if problems:
                failures += 1
                print("\n  ".join(problems[:12]))
    if not failures:
        shutil.rmtree(keep_dir)
    print(f"{count - failures} of {count} programs agree with qemu-mipsel")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
