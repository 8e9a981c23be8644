#!/usr/bin/env python3
"""Runs every workload of the side-by-side benchmark as a board image on
boardsim and as a static Linux/MIPS program on qemu-mipsel, N times each,
interleaved, and prints the median wall-clock seconds of both engines, their
ratio qemu/boardsim (above 1: boardsim is faster), boardsim's guest
instruction count and the geometric mean of the ratios.

Both runs of a workload must end with the same exit status and the same
output (line ends and masked host-clock readings aside), and every run of it
the same as the first; otherwise the benchmark stops with status 1, since it
would compare different work. It measures and never judges a time.

Build first (scripts/build.sh, or `cmake --build build --target bench_vs_qemu`,
which also runs this with the defaults)."""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

SKIPPED = 77  # CTest's skip status: qemu-mipsel is not installed


class BenchError(Exception):
    pass


@dataclass
class Workload:
    name: str
    mask: str
    board_image: Path
    linux_program: Path
    qemu_seconds: list = field(default_factory=list)
    boardsim_seconds: list = field(default_factory=list)
    instructions: int = 0
    reference: tuple = None  # (exit status, normalised output) of the first run
    reference_engine: str = ""


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: str
    seconds: float


def run_timed(command: list, timeout: float) -> Run:
    start = time.perf_counter()
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{command[0]} took longer than {timeout:g} s on {command[-1]}")
    seconds = time.perf_counter() - start
    return Run(done.returncode, done.stdout, done.stderr.decode(errors="replace"), seconds)


def normalised(workload: Workload, output: bytes) -> bytes:
    text = output.replace(b"\r\n", b"\n")
    if workload.mask:
        text = re.sub(workload.mask.encode(), b"<masked>", text)
    return text


def check_same(workload: Workload, engine: str, run: Run) -> None:
    result = (run.status, normalised(workload, run.stdout))
    if workload.reference is None:
        workload.reference, workload.reference_engine = result, engine
        return
    first = f"{workload.reference_engine}'s first run"
    if result[0] != workload.reference[0]:
        raise BenchError(f"{workload.name}: {engine} exited with {result[0]}, {first} with {workload.reference[0]}")
    if result[1] != workload.reference[1]:
        expected = workload.reference[1].decode(errors="replace").splitlines()
        this = result[1].decode(errors="replace").splitlines()
        line = next((i for i, (a, b) in enumerate(zip(expected, this)) if a != b), min(len(expected), len(this)))

        def show(lines):
            return repr(lines[line]) if line < len(lines) else "end of output"

        raise BenchError(f"{workload.name}: {engine}'s output differs from {first}'s at line {line + 1}: "
                         f"{show(this)} instead of {show(expected)}")


def run_on_boardsim(args, workload: Workload) -> None:
    run = run_timed([args.boardsim, "--stats", *args.sim_arg, str(workload.board_image)], args.timeout)
    if run.status in (123, 124, 125, 126) or not 0 <= run.status < 128:
        raise BenchError(f"{workload.name}: boardsim stopped with status {run.status}: {run.stderr.strip()}")
    found = re.search(r"instructions (\d+)", run.stderr)
    if not found:
        raise BenchError(f"{workload.name}: boardsim printed no instruction count")
    instructions = int(found.group(1))
    if workload.instructions and instructions != workload.instructions:
        raise BenchError(f"{workload.name}: boardsim ran {instructions} instructions, "
                         f"the first run {workload.instructions}")
    workload.instructions = instructions
    check_same(workload, "boardsim", run)
    workload.boardsim_seconds.append(run.seconds)


def run_on_qemu(args, workload: Workload) -> None:
    run = run_timed([args.qemu, str(workload.linux_program)], args.timeout)
    if run.status < 0:
        raise BenchError(f"{workload.name}: qemu-mipsel was stopped by signal {-run.status}: {run.stderr.strip()}")
    if run.stderr:
        raise BenchError(f"{workload.name}: the Linux program wrote to standard error: {run.stderr.strip()}")
    check_same(workload, "qemu-mipsel", run)
    workload.qemu_seconds.append(run.seconds)


def load_workloads(args) -> list:
    manifest = args.workload_dir / "workloads.txt"
    if not manifest.is_file():
        raise BenchError(f"{manifest} is missing: build first (scripts/build.sh)")
    workloads = []
    for line in manifest.read_text().splitlines():
        name, _, mask = line.partition("\t")
        workloads.append(Workload(name, mask, args.board_dir / f"{name}_{args.size}.elf",
                                  args.workload_dir / "linux" / f"{name}_{args.size}"))
    if args.workloads:
        known = {w.name: w for w in workloads}
        unknown = [name for name in args.workloads if name not in known]
        if unknown:
            raise BenchError(f"unknown workload {', '.join(unknown)} (known: {', '.join(known)})")
        workloads = [known[name] for name in args.workloads]
    for workload in workloads:
        for path in (workload.board_image, workload.linux_program):
            if not path.is_file():
                raise BenchError(f"{path} is missing: build first (scripts/build.sh)")
    return workloads


def write_line(text: str) -> None:
    try:
        print(text, flush=True)
    except OSError as error:
        # Nothing more can reach standard output; keep the interpreter's last flush quiet.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        raise BenchError(f"standard output: {error.strerror}") from None


def print_table(workloads: list, runs: int) -> None:
    write_line(f"\nmedians of {runs} run{'s' if runs > 1 else ''}, wall-clock seconds; "
               "ratio above 1: boardsim is faster")
    write_line(f"{'workload':<12}{'qemu-mipsel s':>15}{'boardsim s':>12}{'qemu/boardsim':>15}"
               f"{'boardsim instructions':>23}")
    ratios = []
    for w in workloads:
        qemu = statistics.median(w.qemu_seconds)
        boardsim = statistics.median(w.boardsim_seconds)
        ratios.append(qemu / boardsim)
        write_line(f"{w.name:<12}{qemu:>15.3f}{boardsim:>12.3f}{ratios[-1]:>15.2f}{w.instructions:>23}")
    geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    write_line(f"{'geometric mean':<39}{geomean:>15.2f}")


def parse_args():
    here = Path(__file__).resolve().parent
    build = here.parent.parent / "build"
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="runs of each workload on each engine (default 5)")
    parser.add_argument("--workloads", type=lambda text: [w for w in text.split(",") if w],
                        help="comma-separated workloads to run (default: all, in the table's order)")
    parser.add_argument("--size", choices=["full", "smoke"], default="full",
                        help="full: about 1e9 instructions each; smoke: a few million (fourbench: 1.3e8), for the test")
    parser.add_argument("--sim-arg", action="append", default=[], metavar="ARG",
                        help="pass ARG to boardsim as well (repeatable), e.g. --sim-arg=--no-host-code")
    parser.add_argument("--timeout", type=float, default=300, help="seconds allowed for one run (default 300)")
    parser.add_argument("--verbose", action="store_true", help="print every run's seconds")
    parser.add_argument("--boardsim", default=str(build / "bin" / "boardsim"))
    parser.add_argument("--qemu", default="qemu-mipsel")
    parser.add_argument("--workload-dir", type=Path, default=build / "bench" / "vs-qemu",
                        help="where the build put workloads.txt and linux/")
    parser.add_argument("--board-dir", type=Path, default=build / "bench" / "vs-qemu" / "board",
                        help="where the board sub-build put the images")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.timeout <= 0:
        parser.error("--timeout must be positive")
    return args


def main() -> int:
    args = parse_args()
    qemu = shutil.which(args.qemu)
    if qemu is None:
        print(f"run.py: {args.qemu} not found (Debian package qemu-user); skipped", file=sys.stderr)
        return SKIPPED
    args.qemu = qemu
    if not os.access(args.boardsim, os.X_OK):
        print(f"run.py: {args.boardsim} is missing: build first (scripts/build.sh)", file=sys.stderr)
        return 1
    try:
        workloads = load_workloads(args)
        for run in range(args.runs):
            for w in workloads:
                # Alternate which engine goes first, so neither always meets a cold cache.
                engines = [run_on_qemu, run_on_boardsim]
                for engine in engines if run % 2 == 0 else reversed(engines):
                    engine(args, w)
                if args.verbose:
                    write_line(f"run {run + 1} {w.name}: qemu-mipsel {w.qemu_seconds[-1]:.3f} s, "
                               f"boardsim {w.boardsim_seconds[-1]:.3f} s")
        print_table(workloads, args.runs)
    except BenchError as error:
        print(f"run.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
