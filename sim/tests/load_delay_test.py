#!/usr/bin/env python3
"""boardsim --strict-load-delay on every instruction form that reads a general
register: each runs right after `lw $t0` once reading $t0 (a hazard: stop with
status 126, naming the form and the register) and once reading $t3 instead
(no hazard: the program ends normally). Usage:
load_delay_test.py BOARDSIM AS LD ASM_DIR"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_status  # noqa: E402

sim, assembler, linker, asm_dir = sys.argv[1:5]

# R is the register the form reads. $t3, $t0 and `value` hold the address of
# `cont`, the instruction after the form, so jumps land there, stores by a base
# register write zero over its nop, and loads read it; $a1 points at scratch
# data for the stores of R itself.
ALU = ["add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu"]
FORMS = (
    [f"{op} $t2, R, $t1" for op in ALU] + [f"{op} $t2, $t1, R" for op in ALU]
    + [f"{op} $t2, R, 2" for op in ("sll", "srl", "sra")]
    + [f"{op} $t2, {a}, {b}" for op in ("sllv", "srlv", "srav") for a, b in (("R", "$t1"), ("$t1", "R"))]
    + [f"{op} $zero, {a}, {b}" for op in ("div", "divu") for a, b in (("R", "$t1"), ("$t1", "R"))]
    + [f"{op} {a}, {b}" for op in ("mult", "multu") for a, b in (("R", "$t1"), ("$t1", "R"))]
    + ["mthi R", "mtlo R"]
    + [f"{op} $t2, R, 1" for op in ("addi", "addiu", "slti", "sltiu", "andi", "ori", "xori")]
    + [f"{op} $t2, 0(R)" for op in ("lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr")]
    + [f"{op} $zero, 0(R)" for op in ("sb", "sh", "sw", "swl", "swr")]
    + [f"{op} R, 0($a1)" for op in ("sb", "sh", "sw", "swl", "swr")]
    + [f"{op} {a}, {b}, cont\n nop" for op in ("beq", "bne") for a, b in (("R", "$t1"), ("$t1", "R"))]
    + [f"{op} R, cont\n nop" for op in ("blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal")]
    + ["jr R\n nop", "jalr R\n nop"]
    + ["mtc0 R, $14"]
)
# Forms after which the loaded register may be read at once: the unaligned
# load halves merge into it (the processor forwards the loaded value).
MERGES = ["lwl $t0, 1($a1)", "lwr $t0, 1($a1)"]

PROGRAM = """        .include "common.inc"
main:   la $a0, value
        la $a1, scratch
        la $t3, cont
        lw $t0, 0($a0)
        {form}
cont:   nop
        PASS

        .data
value:  .word cont
scratch: .word 0, 0
"""


def run_form(tmp, index, form):
    """Status and standard error of boardsim --strict-load-delay on the form."""
    source = os.path.join(tmp, f"f{index}.S")
    obj, elf = source[:-2] + ".o", source[:-2] + ".elf"
    with open(source, "w") as f:
        f.write(PROGRAM.format(form=form))
    subprocess.run([assembler, "-march=r3000", "-EL", "-I", asm_dir, source, "-o", obj], check=True)
    subprocess.run([linker, "-EL", "-T", os.path.join(asm_dir, "test.ld"), obj, "-o", elf], check=True)
    r = subprocess.run([sim, "--strict-load-delay", elf], capture_output=True, timeout=60)
    return r.returncode, r.stderr.decode(errors="replace").strip()


def main():
    cases = [(form.replace("R", "$t0"), True) for form in FORMS]
    cases += [(form.replace("R", "$t3"), False) for form in FORMS]
    cases += [(form, False) for form in MERGES]
    failures = []
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = pool.map(lambda c: run_form(tmp, *c), enumerate(form for form, _ in cases))
        for (form, hazard), (status, err) in zip(cases, results):
            first = form.split("\n")[0]
            mnemonic = first.split()[0]
            if hazard:
                if status != exit_status.DIAGNOSED or "load-delay hazard" not in err or "t0 is used" not in err or mnemonic not in err:
                    failures.append(f"{first!r} right after lw $t0 did not stop (status {status}, {err!r})")
            elif status != 0:
                failures.append(f"{first!r} not reading $t0 stopped (status {status}, {err!r})")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(FORMS)} forms that read a register, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
