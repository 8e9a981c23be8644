"""Random MIPS-I test programs for the differential test against qemu-mipsel.

A program sets every register, runs a random sequence of ALU, shift,
multiply/divide, load/store and branch/jump instructions, then writes r1-r31,
HI, LO and its 256-byte data buffer out: to the UART on the board, with
write(2) under Linux. Differences between the two that are not faults are
kept out by construction:
- no address at or above 0x80000000 is touched (qemu's user mode maps them
  differently): loads and stores go to the data buffer only, aligned for
  their width (lwl/lwr/swl/swr at any byte);
- nothing faults (a faulting delay slot of a never-taken branch is reported
  differently): add/addi/sub only on small operands, no misaligned access;
- no store reaches the code (qemu misses a store into its current block);
- division by zero runs, but its HI and LO are overwritten before anything
  reads them: the architecture leaves them unpredictable, qemu gives LO =
  dividend, HI = 0, the board what the R3000 gives (checked by the muldiv
  test program);
- branches go forward, and the one backward branch counts a register down.
"""
import random

BUF = 256
BASE = 23       # $s7 holds the buffer's address throughout
DUMP = 27       # $k1: the dump's base at the end
COUNTER = 22    # $s6: loop counter, never a random destination
FREE = [r for r in range(1, 32) if r not in (BASE, DUMP, COUNTER)]

R_ALU = ["addu", "subu", "and", "or", "xor", "nor", "slt", "sltu", "sllv", "srlv", "srav"]
I_ALU = ["addiu", "slti", "sltiu", "andi", "ori", "xori"]
SHIFT = ["sll", "srl", "sra"]
LOADS = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "lwl": 1, "lwr": 1}
STORES = {"sb": 1, "sh": 2, "sw": 4, "swl": 1, "swr": 1}
INTERESTING = [0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 0x8000, 0x7fff, 0xffff, 0x10000,
               0x55555555, 0xaaaaaaaa, 31, 32, 33]


class Program:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lines = []
        self.labels = 0

    def reg(self):
        return self.rng.choice(FREE)

    def value(self):
        if self.rng.random() < 0.4:
            return self.rng.choice(INTERESTING)
        return self.rng.getrandbits(32)

    def emit(self, text):
        self.lines.append("        " + text)

    def label(self):
        self.labels += 1
        return f"L{self.labels}"

    # One instruction that cannot branch, fault or touch memory: also what
    # goes into delay slots.
    def simple(self):
        kind = self.rng.random()
        d, s, t = self.reg(), self.reg(), self.reg()
        if kind < 0.35:
            return f"{self.rng.choice(R_ALU)} ${d}, ${s}, ${t}"
        if kind < 0.6:
            op = self.rng.choice(I_ALU)
            imm = self.rng.randrange(-32768, 32768) if op in ("addiu", "slti", "sltiu") else self.rng.randrange(65536)
            return f"{op} ${d}, ${s}, {imm}"
        if kind < 0.8:
            return f"{self.rng.choice(SHIFT)} ${d}, ${t}, {self.rng.randrange(32)}"
        if kind < 0.9:
            return f"lui ${d}, {self.rng.randrange(65536)}"
        return f"{self.rng.choice(['mfhi', 'mflo'])} ${d}"

    def trapping_arithmetic(self):
        # add, addi and sub trap on overflow: only small operands here.
        s, t, d = self.rng.sample(FREE, 3)
        self.emit(f"li ${s}, {self.rng.randrange(-30000, 30000)}")
        self.emit(f"li ${t}, {self.rng.randrange(-30000, 30000)}")
        op = self.rng.choice(["add", "sub", "addi"])
        if op == "addi":
            self.emit(f"addi ${d}, ${s}, {self.rng.randrange(-30000, 30000)}")
        else:
            self.emit(f"{op} ${d}, ${s}, ${t}")

    def muldiv(self):
        s, t = self.rng.sample(FREE, 2)
        kind = self.rng.random()
        if kind < 0.15:  # INT_MIN / -1
            self.emit(f"lui ${s}, 0x8000")
            self.emit(f"li ${t}, -1")
            self.emit(f"{self.rng.choice(['div', 'divu'])} $0, ${s}, ${t}")
        elif kind < 0.3:  # by zero: runs, results overwritten unread
            self.emit(f"{self.rng.choice(['div', 'divu'])} $0, ${s}, $0")
            self.emit(f"mthi ${self.reg()}")
            self.emit(f"mtlo ${self.reg()}")
        elif kind < 0.6:
            self.emit(f"ori ${t}, ${t}, 1")  # a divisor that cannot be zero
            self.emit(f"{self.rng.choice(['div', 'divu'])} $0, ${s}, ${t}")
        elif kind < 0.9:
            self.emit(f"{self.rng.choice(['mult', 'multu'])} ${s}, ${t}")
        else:
            self.emit(f"{self.rng.choice(['mthi', 'mtlo'])} ${s}")
        for op in self.rng.sample(["mfhi", "mflo"], self.rng.randint(0, 2)):
            self.emit(f"{op} ${self.reg()}")

    def memory(self):
        if self.rng.random() < 0.5:
            op, width = self.rng.choice(list(LOADS.items()))
        else:
            op, width = self.rng.choice(list(STORES.items()))
        offset = self.rng.randrange(0, BUF - 3) // width * width
        self.emit(f"{op} ${self.reg()}, {offset}(${BASE})")

    def branch(self):
        end = self.label()
        kind = self.rng.random()
        s, t = self.reg(), self.reg()
        if kind < 0.35:
            op = self.rng.choice(["beq", "bne"])
            self.emit(f"{op} ${s}, ${t}, {end}")
        elif kind < 0.6:
            op = self.rng.choice(["blez", "bgtz", "bltz", "bgez"])
            self.emit(f"{op} ${s}, {end}")
        elif kind < 0.7:
            op = self.rng.choice(["bltzal", "bgezal"])
            s = self.rng.choice([r for r in FREE if r != 31])  # rs = ra is unpredictable
            self.emit(f"{op} ${s}, {end}")
        elif kind < 0.8:
            self.emit(f"{self.rng.choice(['j', 'jal'])} {end}")
        else:
            t = self.rng.choice([r for r in FREE if r != 31])
            self.emit(f"la ${t}, {end}")
            if self.rng.random() < 0.5:
                self.emit(f"jr ${t}")
            else:
                d = self.rng.choice([r for r in FREE if r != t])
                self.emit(f"jalr ${d}, ${t}")
        self.emit(self.simple())  # the delay slot
        for _ in range(self.rng.randint(0, 3)):  # skipped when taken
            self.emit(self.simple())
        self.lines.append(f"{end}:")

    def loop(self):
        top = self.label()
        self.emit(f"li ${COUNTER}, {self.rng.randint(1, 5)}")
        self.lines.append(f"{top}:")
        for _ in range(self.rng.randint(1, 4)):
            self.emit(self.simple())
        self.emit(f"addiu ${COUNTER}, ${COUNTER}, -1")
        self.emit(f"bgtz ${COUNTER}, {top}")
        self.emit(self.simple())

    def body(self, length):
        for r in FREE:
            self.emit(f"li ${r}, {self.value():#x}")
        self.emit(f"mthi ${self.reg()}")
        self.emit(f"mtlo ${self.reg()}")
        for _ in range(length):
            choice = self.rng.random()
            if choice < 0.4:
                self.emit(self.simple())
            elif choice < 0.5:
                self.trapping_arithmetic()
            elif choice < 0.62:
                self.muldiv()
            elif choice < 0.82:
                self.memory()
            elif choice < 0.97:
                self.branch()
            else:
                self.loop()

    def source(self, length=40):
        self.body(length)
        data = bytes(self.rng.getrandbits(8) for _ in range(BUF))
        return PROLOGUE + "\n".join(self.lines) + "\n" + EPILOGUE + \
            "buf:\n" + "".join(f"        .byte {', '.join(str(b) for b in data[i:i + 16])}\n"
                                for i in range(0, BUF, 16)) + "regs:   .space 132\n"


PROLOGUE = f"""        .set noreorder
        .set noat
        .text
        .globl _start
_start:
        la ${BASE}, buf
"""

# Saves r1-r31, HI and LO after the buffer, then sends buffer and registers.
EPILOGUE = f"""        la ${DUMP}, regs
""" + "".join(f"        sw ${r}, {4 * (r - 1)}(${DUMP})\n" for r in range(1, 32)) + f"""        mfhi $26
        sw $26, 124(${DUMP})
        mflo $26
        sw $26, 128(${DUMP})
        .ifdef LINUX
        li $4, 1
        la $5, buf
        li $6, {BUF + 132}
        li $2, 4004
        syscall
        li $4, 0
        li $2, 4001
        syscall
        .else
        la $5, buf
        li $6, {BUF + 132}
        lui $7, 0xa001
1:      lbu $8, 0($5)
        addiu $6, $6, -1
        sb $8, 0($7)
        bnez $6, 1b
        addiu $5, $5, 1
        move $4, $0
2:      b 2b
        nop
        .endif
        .data
        .align 4
"""

# Register names of the dump, in its order.
NAMES = [f"r{r}" for r in range(1, 32)] + ["hi", "lo"]
