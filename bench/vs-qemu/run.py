#!/usr/bin/env python3
"""Runs every workload of a suite of the side-by-side benchmark as a board
image on boardsim and as a static Linux/MIPS program on qemu-mipsel, N times
each, interleaved, and prints the median wall-clock seconds of both engines,
their ratio qemu/boardsim (above 1: boardsim is faster), boardsim's guest
instruction count and the geometric mean of the ratios. With --interpreter
boardsim also runs with --no-host-code, a column of its own; with --perf
each engine runs once more under `perf stat` for the host instructions it
executes per guest instruction (boardsim's count), where the host's
performance counters can be read.

Suites: "workloads" (the project's own, workloads.cmake) and "outside"
(shapes of code written elsewhere, outside.cmake), whose workloads check
their own results: a status other than 0 there is a failed self-check.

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
    self_checked: bool
    qemu_seconds: list = field(default_factory=list)
    boardsim_seconds: list = field(default_factory=list)
    interpreter_seconds: list = field(default_factory=list)
    host_instructions: dict = field(default_factory=dict)  # engine -> host instructions of one run, or None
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


def boardsim_command(args, workload: Workload, interpreter: bool) -> list:
    extra = ["--no-host-code"] if interpreter else []
    return [args.boardsim, "--stats", *args.sim_arg, *extra, str(workload.board_image)]


def check_boardsim_run(workload: Workload, run: Run, engine: str) -> None:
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
    check_same(workload, engine, run)
    check_passed(workload, engine, run)


def check_passed(workload: Workload, engine: str, run: Run) -> None:
    if workload.self_checked and run.status != 0:
        raise BenchError(f"{workload.name}: status {run.status} on {engine}: "
                         f"{run.stdout.decode(errors='replace').strip()}")


def run_on_boardsim(args, workload: Workload) -> None:
    run = run_timed(boardsim_command(args, workload, False), args.timeout)
    check_boardsim_run(workload, run, "boardsim")
    workload.boardsim_seconds.append(run.seconds)


def run_on_interpreter(args, workload: Workload) -> None:
    run = run_timed(boardsim_command(args, workload, True), args.timeout)
    check_boardsim_run(workload, run, "boardsim --no-host-code")
    workload.interpreter_seconds.append(run.seconds)


def run_on_qemu(args, workload: Workload) -> None:
    run = run_timed(qemu_command(args, workload), args.timeout)
    if run.status < 0:
        raise BenchError(f"{workload.name}: qemu-mipsel was stopped by signal {-run.status}: {run.stderr.strip()}")
    if run.stderr:
        raise BenchError(f"{workload.name}: the Linux program wrote to standard error: {run.stderr.strip()}")
    check_same(workload, "qemu-mipsel", run)
    check_passed(workload, "qemu-mipsel", run)
    workload.qemu_seconds.append(run.seconds)


def qemu_command(args, workload: Workload) -> list:
    return [args.qemu, str(workload.linux_program)]


def perf_works(perf: str) -> bool:
    done = subprocess.run([perf, "stat", "-x,", "-e", "instructions:u", "true"], capture_output=True, text=True)
    return done.returncode == 0 and host_instructions_of(done.stderr) is not None


def host_instructions_of(perf_output: str):
    for line in perf_output.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("instructions") and fields[0].isdigit():
            return int(fields[0])
    return None


def count_host_instructions(args, workload: Workload, engine: str, command: list) -> None:
    done = subprocess.run([args.perf_path, "stat", "-x,", "-e", "instructions:u", "--", *command],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=args.timeout)
    workload.host_instructions[engine] = host_instructions_of(done.stderr)


def load_workloads(args) -> list:
    manifest = args.workload_dir / f"{args.suite}.txt"
    if not manifest.is_file():
        raise BenchError(f"{manifest} is missing: build first (scripts/build.sh)")
    workloads = []
    for line in manifest.read_text().splitlines():
        name, mask, checked = (line.split("\t") + ["", ""])[:3]
        workloads.append(Workload(name, mask, args.board_dir / f"{name}_{args.size}.elf",
                                  args.workload_dir / "linux" / f"{name}_{args.size}", checked == "self-check"))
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


def geometric_mean(values: list) -> float:
    return math.exp(sum(math.log(v) for v in values) / len(values))


def per_guest_instruction(w: Workload, engine: str) -> str:
    host = w.host_instructions.get(engine)
    return f"{host / w.instructions:.2f}" if host and w.instructions else "-"


def print_table(args, workloads: list) -> None:
    runs = args.runs
    write_line(f"\nmedians of {runs} run{'s' if runs > 1 else ''}, wall-clock seconds; "
               "ratio above 1: boardsim is faster")
    header = f"{'workload':<14}{'qemu-mipsel s':>15}{'boardsim s':>12}{'qemu/boardsim':>15}"
    if args.interpreter:
        header += f"{'interpreter s':>15}{'qemu/interp':>13}"
    if args.perf:
        header += f"{'host/guest instr: boardsim':>28}{'interp':>8}{'qemu':>8}"
    write_line(header + f"{'boardsim instructions':>23}")
    ratios, interpreter_ratios = [], []
    for w in workloads:
        qemu = statistics.median(w.qemu_seconds)
        boardsim = statistics.median(w.boardsim_seconds)
        ratios.append(qemu / boardsim)
        line = f"{w.name:<14}{qemu:>15.3f}{boardsim:>12.3f}{ratios[-1]:>15.2f}"
        if args.interpreter:
            interpreter = statistics.median(w.interpreter_seconds)
            interpreter_ratios.append(qemu / interpreter)
            line += f"{interpreter:>15.3f}{interpreter_ratios[-1]:>13.2f}"
        if args.perf:
            line += "".join(f"{per_guest_instruction(w, engine):>{width}}"
                            for engine, width in (("boardsim", 28), ("interpreter", 8), ("qemu", 8)))
        write_line(line + f"{w.instructions:>23}")
    line = f"{'geometric mean':<41}{geometric_mean(ratios):>15.2f}"
    if args.interpreter:
        line += f"{'':>15}{geometric_mean(interpreter_ratios):>13.2f}"
    write_line(line)
    if args.perf and not args.perf_usable:
        write_line("host instructions: perf cannot read the host's instruction counter here (-)")


def parse_args():
    here = Path(__file__).resolve().parent
    build = here.parent.parent / "build"
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--suite", choices=["workloads", "outside"], default="workloads",
                        help="workloads: the project's own (default); outside: shapes of code written elsewhere")
    parser.add_argument("--interpreter", action="store_true",
                        help="also run boardsim with --no-host-code and show its column")
    parser.add_argument("--perf", action="store_true",
                        help="host instructions per guest instruction, from one more run under perf stat")
    parser.add_argument("--runs", type=int, default=5, help="runs of each workload on each engine (default 5)")
    parser.add_argument("--workloads", type=lambda text: [w for w in text.split(",") if w],
                        help="comma-separated workloads to run (default: all, in the table's order)")
    parser.add_argument("--size", choices=["full", "smoke"], default="full",
                        help="full: about 1e9 instructions each (outside: 5e8); smoke: a few million "
                        "(fourbench: 1.3e8), for the test")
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
    args.perf_path = shutil.which("perf") if args.perf else None
    args.perf_usable = bool(args.perf_path) and perf_works(args.perf_path)
    try:
        workloads = load_workloads(args)
        engines = [run_on_qemu, run_on_boardsim] + ([run_on_interpreter] if args.interpreter else [])
        for run in range(args.runs):
            for w in workloads:
                # Alternate which engine goes first, so neither always meets a cold cache.
                for engine in engines if run % 2 == 0 else reversed(engines):
                    engine(args, w)
                if args.verbose:
                    interpreter = f", interpreter {w.interpreter_seconds[-1]:.3f} s" if args.interpreter else ""
                    write_line(f"run {run + 1} {w.name}: qemu-mipsel {w.qemu_seconds[-1]:.3f} s, "
                               f"boardsim {w.boardsim_seconds[-1]:.3f} s{interpreter}")
        if args.perf_usable:
            for w in workloads:
                count_host_instructions(args, w, "qemu", qemu_command(args, w))
                count_host_instructions(args, w, "boardsim", boardsim_command(args, w, False))
                if args.interpreter:
                    count_host_instructions(args, w, "interpreter", boardsim_command(args, w, True))
        print_table(args, workloads)
    except BenchError as error:
        print(f"run.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
