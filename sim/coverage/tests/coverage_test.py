#!/usr/bin/env python3
"""boardsim --coverage on a program with known counts: lines, functions and
branches, translated, interpreted and replayed; runs ended by the limit, by used-up
input and by Ctrl-C; refused inputs; and, where lcov is installed, two runs
with different input merged with lcov -a, summed up by lcov --summary and
made into HTML by genhtml.

Usage: coverage_test.py BOARDSIM FIXTURE_ELF FIXTURE_SOURCE ENDLESS_ELF"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(sim, *args, stdin=b""):
    return subprocess.run([sim, *args], input=stdin, capture_output=True, timeout=120)


def parse(path):
    """{source: {"DA": {line: n}, "FNDA": {name: n}, "BRDA": {line: [(taken, fell), ...]}}}"""
    files, current, raw = {}, None, {}
    with open(path) as f:
        for line in f.read().splitlines():
            key, _, value = line.partition(":")
            if key == "SF":
                current = files.setdefault(value, {"DA": {}, "FNDA": {}, "BRDA": {}})
                raw = {}
            elif key == "DA":
                number, count = value.split(",")[:2]
                current["DA"][int(number)] = int(count)
            elif key == "FNDA":
                count, name = value.split(",", 1)
                current["FNDA"][name] = int(count)
            elif key == "BRDA":
                number, block, branch, count = value.split(",")
                raw.setdefault((int(number), int(block)), {})[int(branch)] = None if count == "-" else int(count)
                current["BRDA"] = {}
                for (n, b), ways in sorted(raw.items()):
                    current["BRDA"].setdefault(n, []).append((ways.get(0), ways.get(1)))
    return files


def markers(source):
    with open(source) as f:
        return {m.group(1): number for number, text in enumerate(f, 1) for m in re.finditer(r"// @(\w+)", text)}


# Input -> expected counts, by marker: lines entered, function entries and
# both ways (taken, fell through) of each branch on the line.
CASES = {
    b"abcx\n": {
        "lines": {"body": 10, "then": 1, "else": 0, "triple": 3, "never": 0, "letter": 4, "case_a": 1,
                  "case_c": 1, "case_d": 0, "never_call": 0, "print": 1},
        "functions": {"main": 1, "triple": 3, "classify": 4, "never_called": 0},
        "branches": {"loop": [(9, 1)], "if": [(0, 1)], "never_if": [(0, 1)],
                     "read": [(0, 1), (0, 1), (0, 4), (3, 1)],
                     "switch": [(1, 3), (1, 2), (1, 1), (0, 1), (1, 0)]},
    },
    b"d\n": {
        "lines": {"body": 10, "letter": 1, "case_a": 0, "case_d": 1},
        "functions": {"classify": 1},
        "branches": {"read": [(0, 1), (0, 1), (0, 1), (0, 1)],
                     "switch": [(0, 1), (1, 0), (None, None), (None, None), (0, 1)]},
    },
}


def fixture_record(path, source):
    files = parse(path)
    return next((record for name, record in files.items() if os.path.basename(name) == os.path.basename(source)),
                None)


def expect(record, where, want, what):
    for marker, n in want.get("lines", {}).items():
        check(record["DA"].get(where[marker]) == n, f"{what}: line @{marker} entered {n} times "
              f"(got {record['DA'].get(where[marker])})")
    for name, n in want.get("functions", {}).items():
        check(record["FNDA"].get(name) == n, f"{what}: {name} entered {n} times (got {record['FNDA'].get(name)})")
    for marker, ways in want.get("branches", {}).items():
        got = record["BRDA"].get(where[marker])
        check(got == ways, f"{what}: branches on line @{marker} {ways} (got {got})")


def counted_runs(sim, fixture, source, tmp):
    where = markers(source)
    for index, (stdin, want) in enumerate(CASES.items()):
        texts = []
        for mode in ([], ["--no-host-code"]):
            out = os.path.join(tmp, f"run{index}{''.join(mode)}.info")
            r = run(sim, *mode, "--coverage", out, fixture, stdin=stdin)
            what = f"input {stdin!r}{' ' + mode[0] if mode else ''}"
            check(r.returncode == 0, f"{what}: status 0 (got {r.returncode}: {r.stderr!r})")
            record = fixture_record(out, source)
            check(record is not None, f"{what}: the fixture's source is in the tracefile")
            if record:
                expect(record, where, want, what)
            with open(out) as f:
                texts.append(f.read())
        check(texts[0] == texts[1], f"input {stdin!r}: the same tracefile translated and interpreted")
        recording, replayed = os.path.join(tmp, f"run{index}.rec"), os.path.join(tmp, f"replay{index}.info")
        run(sim, "--record", recording, fixture, stdin=stdin)
        r = run(sim, "--replay", recording, "--coverage", replayed, fixture)
        with open(replayed) as f:
            check(r.returncode == 0 and f.read() == texts[0], f"input {stdin!r}: a replay gives the same tracefile")
    return [os.path.join(tmp, f"run{i}.info") for i in range(len(CASES))]


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def ends(sim, fixture, source, endless, tmp):
    where = markers(source)
    out = os.path.join(tmp, "eof.info")
    r = run(sim, "--coverage", out, fixture)  # no input: the guest waits for ever
    record = fixture_record(out, source) if os.path.exists(out) else None
    check(r.returncode == 123 and record and record["FNDA"].get("main") == 1 and record["DA"][where["print"]] == 0,
          "input used up (status 123): the tracefile has the run up to there")
    out = os.path.join(tmp, "limit.info")
    r = run(sim, "--max-instructions", "50", "--coverage", out, fixture, stdin=b"a\n")
    record = fixture_record(out, source) if os.path.exists(out) else None
    check(r.returncode == 124 and record and record["FNDA"].get("main") == 0,
          "instruction limit (status 124): the tracefile has the start-up code only")
    out = os.path.join(tmp, "interrupted.info")
    leds = os.path.join(tmp, "interrupted.leds")
    p = subprocess.Popen([sim, "--coverage", out, "--led-log", leds, endless], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Interrupt only once the guest runs (its LED writes show), however slowly a loaded machine starts it.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and p.poll() is None and file_size(leds) < 4096:
        time.sleep(0.05)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=30)
    hit = [n for record in parse(out).values() for n in record["DA"].values() if n] if os.path.exists(out) else []
    check(p.returncode == 130 and len(hit) > 10, f"Ctrl-C (status 130): the tracefile has the run ({len(hit)} lines hit)")


def refused(sim, fixture, tmp):
    stripped = os.path.join(tmp, "stripped.elf")
    subprocess.run(["mipsel-linux-gnu-objcopy", "--strip-debug", fixture, stripped], check=True)
    for what, args, message in [
        ("a missing folder", [os.path.join(tmp, "missing", "t.info"), fixture], "cannot open for writing"),
        ("a folder", [tmp, fixture], "cannot open for writing"),
        ("a stripped image", [os.path.join(tmp, "s.info"), stripped], "has no line table"),
        ("the image itself", [fixture, fixture], "is the image"),
    ]:
        r = run(sim, "--coverage", *args, stdin=b"a\n")
        lines = r.stderr.decode().splitlines()
        check(r.returncode == 125 and r.stdout == b"" and len(lines) == 1 and message in lines[0],
              f"refused before the first instruction: {what} ({r.returncode}, {lines})")
    r = run(sim, "--coverage", os.path.join(tmp, "g.info"), "--gdb", "0", fixture)
    check(r.returncode == 125 and b"--no-reverse" in r.stderr, "refused under --gdb with reverse execution")


def vanished_source(sim, tmp):
    """An image whose source is gone is still reported, by the name its DWARF gives."""
    source = os.path.join(tmp, "gone.S")
    with open(source, "w") as f:
        f.write(".set noreorder\n.globl entry\nentry:\n  li $a0, 3\n  addiu $a0, $a0, -3\n"
                "spin:\n  b spin\n  nop\n")
    obj, elf, layout = (os.path.join(tmp, name) for name in ("gone.o", "gone.elf", "gone.ld"))
    with open(layout, "w") as f:
        f.write("ENTRY(entry) SECTIONS { . = 0x40000000; .text : { *(.text) } "
                "/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) } }\n")
    subprocess.run(["mipsel-linux-gnu-as", "-march=r3000", "-EL", "--gdwarf-5", source, "-o", obj], check=True)
    subprocess.run(["mipsel-linux-gnu-ld", "-EL", "-T", layout, obj, "-o", elf], check=True)
    os.remove(source)
    out = os.path.join(tmp, "gone.info")
    r = run(sim, "--coverage", out, elf)
    files = parse(out) if os.path.exists(out) else {}
    record = files.get(source)
    check(r.returncode == 0 and record is not None and record["DA"].get(4) == 1 and record["DA"].get(5) == 1,
          f"a source that no longer exists is reported by its name ({sorted(files)})")


def lcov_tools(source, runs, tmp):
    if not shutil.which("lcov") or not shutil.which("genhtml"):
        print("skip lcov and genhtml: not installed (scripts/install-deps.sh installs lcov)")
        return
    merged = os.path.join(tmp, "merged.info")
    args = ["lcov", "--quiet", "--rc", "lcov_branch_coverage=1"]
    for path in runs:
        args += ["-a", path]
    r = subprocess.run(args + ["-o", merged], capture_output=True)
    check(r.returncode == 0, f"lcov -a merges the runs ({r.stderr.decode().strip()})")
    if r.returncode:
        return
    where = markers(source)
    record = fixture_record(merged, source)
    expect(record, where, {"lines": {"letter": 5, "case_a": 1, "case_d": 1, "body": 20},
                           "functions": {"classify": 5, "never_called": 0},
                           "branches": {"switch": [(1, 4), (2, 2), (1, 1), (0, 1), (1, 1)]}}, "merged")
    r = subprocess.run(["lcov", "--summary", merged, "--rc", "lcov_branch_coverage=1"], capture_output=True, text=True)
    summary = r.stdout + r.stderr
    check(r.returncode == 0 and re.search(r"lines\.*: [\d.]+% \(\d+ of \d+ lines\)", summary) and
          re.search(r"branches\.*: [\d.]+%", summary), "lcov --summary reads it")
    html = os.path.join(tmp, "html")
    r = subprocess.run(["genhtml", "--quiet", "--branch-coverage", "--ignore-errors", "source", merged, "-o", html],
                       capture_output=True, text=True)
    page = os.path.join(html, "index.html")
    problem = "" if r.returncode == 0 else f" ({r.stderr.strip()[-300:]})"
    check(r.returncode == 0 and os.path.exists(page), "genhtml makes a report" + problem)


def main():
    sim, fixture, source, endless = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        runs = counted_runs(sim, fixture, source, tmp)
        ends(sim, fixture, source, endless, tmp)
        refused(sim, fixture, tmp)
        vanished_source(sim, tmp)
        lcov_tools(source, runs, tmp)
    if failures:
        print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
