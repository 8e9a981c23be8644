#!/usr/bin/env python3
"""Writes the seed corpus of the fuzzing harnesses into fuzz/corpus/.

usage: make-seeds.py TEST_IMAGE_DIR   (build/sim/tests/images: the assembled
test programs, whose code seeds the CPU harness)"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def write(harness, name, data):
    folder = os.path.join(here, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def elf(segments, entry=0x40000000, machine=8, extra_phdrs=()):
    """A 32-bit little-endian executable; segments are (vaddr, bytes, memsz)."""
    phdrs = [(1, vaddr, data, memsz) for vaddr, data, memsz in segments] + list(extra_phdrs)
    offset = 52 + 32 * len(phdrs)
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 2, machine, 1, entry, 52, 0, 0, 52, 32, len(phdrs), 40, 0, 0)
    table, body = b"", b""
    for kind, vaddr, data, memsz in phdrs:
        table += struct.pack("<IIIIIIII", kind, offset + len(body), vaddr, vaddr, len(data), memsz, 5, 4)
        body += data
    return header + table + body


def load_segment(path):
    """The file bytes of the first loadable segment of an ELF image."""
    with open(path, "rb") as f:
        image = f.read()
    phoff, = struct.unpack_from("<I", image, 28)
    phnum, = struct.unpack_from("<H", image, 44)
    for i in range(phnum):
        kind, offset, vaddr, _, filesz, _, _, _ = struct.unpack_from("<IIIIIIII", image, phoff + 32 * i)
        if kind == 1:
            return image[offset:offset + filesz]
    return b""


def words(*ws):
    return struct.pack("<%dI" % len(ws), *ws)


loop = words(0x3c084000, 0x35081000, 0x25290001, 0xad090000, 0x8d0a0000, 0x152bfffc, 0x25440000,
             0x1000ffff, 0)
write("elf_loader", "one-segment", elf([(0x40000000, loop, len(loop))]))
write("elf_loader", "text-and-bss", elf([(0x40000000, loop, len(loop)), (0x40001000, words(7, 8), 0x100)]))
write("elf_loader", "note-and-load", elf([(0x40000000, loop, 0x1000)], extra_phdrs=[(4, 0, b"note", 4)]))
write("elf_loader", "outside-ram", elf([(0x3ffffff0, loop, len(loop))]))
write("elf_loader", "overlap", elf([(0x40000000, loop, 0x40), (0x40000020, loop, 0x40)]))
write("elf_loader", "wrong-machine", elf([(0x40000000, loop, len(loop))], machine=40))
write("elf_loader", "truncated", elf([(0x40000000, loop, len(loop))])[:60])

images = sys.argv[1]
registers = b"".join(struct.pack("<I", v) for v in
                     [0x40001000 + 16 * r for r in range(1, 32)] + [0x12345678, 0x9abcdef0, 0])
for mode, name in [(0x00, "alu"), (0x01, "loadstore"), (0xfe, "muldiv"), (0xff, "branches"),
                   (0x01, "exceptions"), (0x00, "selfmod")]:
    code = load_segment(os.path.join(images, name + ".elf"))[:2048]
    write("cpu", name, bytes([mode]) + registers + code)
write("cpu", "random-registers", bytes([0]) + bytes(range(136)) + words(0x01095021, 0x8d4b0000, 0x1000ffff, 0))

session = "\n".join(["qSupported:multiprocess+;swbreak+", "qXfer:features:read:target.xml:0,fff", "?", "g",
                     "p25", "m40000000,24", "Z0,40000014,4", "c", "z0,40000014,4", "s", "s",
                     "Z2,40001000,4", "c", "c", "z2,40001000,4", "Z3,40001000,4", "c", "z3,40001000,4",
                     "P9=05000000", "M40002000,4:01020304", "X40002004,2:ab", "Gxx", "vKill;1", "D"]).encode()
write("gdb_packet", "session-acks", bytes([1]) + session)
write("gdb_packet", "session-no-ack", bytes([3]) + session)
write("gdb_packet", "raw-frames", bytes([0]) + b"+$qSupported#37+$g#67+$s#73+\x03$c#63+$k#6b")

write("uart_input", "console-line", b"\x01hello, board\r\n")
write("uart_input", "chunks", b"\x00" + bytes(range(256)))
write("uart_input", "chunks-slow", b"\xf8" + b"\x80\x01\x9f\x02" * 16)


def machine_state(pc=0x40000000, npc=0, in_delay_slot=0, status=0, hw_lines=0, irq_device=0, irq_lines=0,
                  rx_full=0, rx_byte=0, real_time=0, real_micros=0, nesting=0, last_load_dest=0, icount=1000):
    """The bytes of a state file between its header and its checksum: the
    machine state's fields in the order of visit_state, then no RAM pages
    (a page is longer than the smoke test's inputs)."""
    r = [0] * 34
    r[29] = 0x40100000
    fields = struct.pack("<34I", *r) + struct.pack("<4I", 1, 2, pc, npc) + bytes([in_delay_slot])
    fields += struct.pack("<QQ", icount, 11) + struct.pack("<32I", *range(32))
    fields += struct.pack("<5I", status, 0, hw_lines, pc, 0)
    fields += struct.pack("<IIQ", 0x55, 0xaa, 0) + struct.pack("<I", 115200) + bytes([0, rx_full, rx_byte])
    fields += struct.pack("<QI", 990, 0) + bytes([irq_device]) + struct.pack("<I", irq_lines) + bytes([0])
    fields += bytes([real_time]) + struct.pack("<IQ", 25000000, real_micros)
    fields += struct.pack("<Q4I", 3, nesting, 4, 0x40000100, last_load_dest)
    return fields + struct.pack("<I", 0)


write("state_file", "fresh", machine_state())
write("state_file", "delay-slot", machine_state(pc=0x40000104, npc=0x40000200, in_delay_slot=1, last_load_dest=8))
write("state_file", "interrupt-due", machine_state(status=0x401, hw_lines=0x400, irq_device=1, irq_lines=4))
write("state_file", "uart-byte-real-time", machine_state(rx_full=1, rx_byte=0x41, real_time=1, nesting=2))
# A finding: a real-time reading no run can reach overflowed the clock's arithmetic.
write("state_file", "real-time-reading-out-of-range", machine_state(real_time=1, real_micros=0x0029000000000000))
# Another: an instruction count just short of wrapping made the count of a
# block wrap, so that a run went on past any limit.
write("state_file", "count-about-to-wrap", machine_state(icount=0xfffffffffffffce8))
