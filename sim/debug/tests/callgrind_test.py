#!/usr/bin/env python3
"""Checks boardsim --profile-format callgrind through callgrind_annotate: exact
self and inclusive costs of a program with a known call graph, source lines
of a board image, and the option's errors.

usage: callgrind_test.py BOARDSIM BOARD_IMAGE_DIR ASM_IMAGE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exit_status  # noqa: E402

SKIP = 77

# calls.S: function -> (self instructions, self cycles, inclusive instructions, inclusive cycles)
KNOWN_COSTS = {
    "main": (16, 16, 116, 127),
    "leaf": (6, 6, 6, 6),
    "twice": (10, 21, 14, 25),
    "recurse": (38, 38, 38, 38),  # direct recursion
    "ping": (20, 20, 38, 38),     # ping and pong call each other
    "pong": (18, 18, 28, 28),
    "escape": (4, 4, 8, 8),       # left through deep's jump back into main
    "deep": (4, 4, 4, 4),
}
KNOWN_CALLS = {("_start", "main"): 1, ("main", "leaf"): 1, ("twice", "leaf"): 2, ("main", "twice"): 1,
               ("main", "recurse"): 1, ("recurse", "recurse"): 3, ("main", "ping"): 1,
               ("ping", "pong"): 2, ("pong", "ping"): 1, ("main", "escape"): 1, ("escape", "deep"): 1}


def run(*args, cwd=None):
    return subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300, cwd=cwd)


def profile(boardsim, image, path, *extra):
    return run(boardsim, *extra, "--profile", path, "--profile-format", "callgrind", image)


def annotate(path, *options):
    # From the profile's folder, so that no source path is shortened.
    result = run("callgrind_annotate", "--threshold=100", *options, path, cwd=os.path.dirname(path))
    assert result.returncode == 0, result
    return result.stdout


def function_costs(text):
    """file:function -> (instructions, cycles) from callgrind_annotate's function list."""
    costs = {}
    listing = text.split("file:function\n", 1)[1].split("\n\n", 1)[0]
    for line in listing.splitlines():
        m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+([\d,]+) \([ \d.]+%\)\s+(\S.*?:.*?)( \[.*\])?$", line)
        if m and "PROGRAM TOTALS" not in line:
            costs[m.group(3)] = (int(m.group(1).replace(",", "")), int(m.group(2).replace(",", "")))
    return costs


def by_function(costs):
    return {name.rsplit(":", 1)[1]: cost for name, cost in costs.items()}


def call_counts(path):
    """(caller, callee) -> calls, read from the profile itself."""
    names, counts, caller, callee = {}, {}, None, None
    for line in open(path):
        m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            if m.group(3) is not None:
                names[m.group(2)] = m.group(3)
            if m.group(1) == "fn":
                caller = names[m.group(2)]
            else:
                callee = names[m.group(2)]
        elif line.startswith("calls="):
            counts[caller, callee] = counts.get((caller, callee), 0) + int(line.split("=")[1].split()[0])
    return counts


def check_known_graph(boardsim, images, tmp):
    path = os.path.join(tmp, "calls.out")
    result = profile(boardsim, os.path.join(images, "calls.elf"), path)
    assert result.returncode == 0, result
    self_costs = by_function(function_costs(annotate(path, "--inclusive=no")))
    inclusive = annotate(path, "--inclusive=yes")
    inclusive_costs = by_function(function_costs(inclusive))
    for name, (si, sc, ii, ic) in KNOWN_COSTS.items():
        assert self_costs.get(name) == (si, sc), (name, self_costs)
        assert inclusive_costs.get(name) == (ii, ic), (name, inclusive_costs)
    assert call_counts(path) == KNOWN_CALLS, call_counts(path)
    # Costs per source line: the multiply in twice takes 12 cycles.
    multiply = [l for l in inclusive.splitlines() if "multu $a0, $a0" in l]
    assert len(multiply) == 1 and re.match(r"\s*1 \([ \d.]+%\)\s+12 \(", multiply[0]), multiply


def check_board_image(boardsim, images, tmp):
    path = os.path.join(tmp, "hashbench.out")
    result = profile(boardsim, os.path.join(images, "hashbench.elf"), path, "--max-instructions", "3000000")
    assert result.returncode == exit_status.LIMIT, result
    text = annotate(path)
    costs = function_costs(text)
    compress = [name for name in costs if re.search(r"board/hashbench/rmd160\.cpp:compress\(", name)]
    assert compress and costs[compress[0]][0] > 1000000, costs
    # compress's source, annotated line by line: its lines carry at least its cost.
    source = text.split("-- Auto-annotated source: ")
    rmd160 = [s for s in source if s.split("\n", 1)[0].endswith("board/hashbench/rmd160.cpp")]
    assert rmd160, "no annotated source of rmd160.cpp"
    body = rmd160[0].split("\n" + "-" * 80 + "\n")[1]  # up to the next section's rule
    counted = [int(m.group(1).replace(",", "")) for m in
               (re.match(r"\s*([\d,]+) \(", l) for l in body.splitlines()) if m]
    assert len(counted) > 20 and costs[compress[0]][0] <= sum(counted) <= 3000000, counted

    inclusive = by_function(function_costs(annotate(path, "--inclusive=yes")))
    main = inclusive.get("main")
    assert main and 0.999 * 3000000 < main[0] <= 3000000, inclusive


def source_names(path):
    """The source file names a profile defines (fl=(1) name, ...)."""
    return {m.group(1) for m in re.finditer(r"^(?:fl|fi|fe|cfi)=\(\d+\) (.+)$", open(path).read(), re.M)}


def check_source_names(boardsim, images, tmp):
    """The same source assembled through a relative path from the tree's root
    and from its parent: one absolute name, the file's, in both profiles."""
    names = []
    for variant in ("root", "parent"):
        path = os.path.join(tmp, f"calls_from_{variant}.out")
        assert profile(boardsim, os.path.join(images, f"calls_from_{variant}.elf"), path).returncode == 0
        names.append(source_names(path))
    assert names[0] == names[1] and len(names[0]) == 1, names
    name = names[0].pop()
    assert os.path.isabs(name) and name.endswith("/sim/tests/asm/calls.S") and os.path.exists(name), name


def check_errors(boardsim, images):
    image = os.path.join(images, "calls.elf")
    for args in (["--profile", "/dev/null", "--profile-format", "xml", image],
                 ["--profile", "/dev/null", "--profile-format=", image],
                 ["--profile-format", "callgrind", image]):
        result = run(boardsim, *args)
        assert result.returncode == exit_status.USAGE and "--profile-format" in result.stderr, (args, result)


def main():
    boardsim, board_images, asm_images = sys.argv[1:4]
    if not shutil.which("callgrind_annotate"):
        print("SKIP: callgrind_annotate (valgrind) is not installed")
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory() as tmp:
        check_known_graph(boardsim, asm_images, tmp)
        check_source_names(boardsim, asm_images, tmp)
        check_board_image(boardsim, board_images, tmp)
        check_errors(boardsim, asm_images)
    print("ok")


if __name__ == "__main__":
    main()
