#!/usr/bin/env python3
"""Debugs the small gdbstub test program with the real gdb-multiarch and raw
packets: watchpoints on the instruction execution resumes from, stepping from
a breakpoint in a delay slot, the packets the stub must refuse (watchpoints
outside RAM among them), writes of Status between repeated faults, a guest
store over a breakpoint, the signal forms of continue and step, and writes
that change nothing.

usage: gdb_stub_test.py BOARDSIM TEST_IMAGE_DIR
Exit status 77 (skipped) when gdb-multiarch is not installed."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_session_test import Board, Rsp, expect, gdb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exit_status  # noqa: E402


def symbols(image):
    out = subprocess.run(["mipsel-linux-gnu-nm", image], capture_output=True, text=True, check=True).stdout
    return {name: int(addr, 16) for addr, _, name in (line.split() for line in out.splitlines())}


def watch_from_a_breakpoint(boardsim, image):
    # The watchpoint is set while stopped on the first store: that store is
    # the first change GDB must see.
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break *store_at", "continue", "delete", "watch *(int *)&value",
                                  "continue", "continue", "delete", "continue", "continue"])
    status, _, _ = board.finish()
    changes = re.findall(r"Old value = (\d+)\s+New value = (\d+)", out)
    expect(changes == [("0", "1"), ("1", "2")], f"watchpoint reported changes {changes}", out)
    expect("exited normally" in out and status == 0, "the run did not end with status 0", out)


def watch_back_over_a_store_in_a_delay_slot(boardsim, image):
    # Stopped right after the slot: the store in it lies behind, and going
    # back finds it.
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break *stored", "continue", "watch *(int *)&value", "reverse-continue",
                                  "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect(re.search(r"Old value = 0\s+New value = 2", out), "reverse-continue missed the store in the slot", out)
    expect("exited normally" in out and status == 0, "the run did not end with status 0", out)


def stepi_from_a_delay_slot(boardsim, image):
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break *slot", "continue", "stepi", "x/i $pc", "print $t3", "print $t2",
                                  "continue", "print $t3", "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect(re.search(r"=> 0x[0-9a-f]+ <loop>", out), "stepi from the delay slot did not land on the branch target", out)
    values = re.findall(r"\$\d+ = (\d+)", out)
    expect(values == ["1", "2", "1"], f"t3, t2 after the step and t3 at the next stop: {values}", out)
    expect(out.count("Breakpoint 1, ") == 2, "continue from the slot did not stop at it again", out)
    expect("exited normally" in out and status == 0, "the run did not end with status 0", out)


def breakpoint_under_a_guest_store(boardsim, image):
    """The program stores a new instruction over the one at patched, where a
    breakpoint is: the guest's word shows and runs once the breakpoint goes."""
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break *patched", "continue", "x/i $pc", "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect(re.search(r"=> 0x[0-9a-f]+ <patched>:\s+li\s+a1,7", out), "GDB does not see the word the guest stored", out)
    expect("exited normally" in out and status == 0, "removing the breakpoint undid the guest's store", out)


def signals_are_dropped(boardsim, image):
    """The signal forms of continue and step resume as the plain ones do."""
    sym = symbols(image)
    board = Board(boardsim, image)
    r = Rsp(board.port)
    expect(r.send("vCont?") == "vCont;c;C;s;S", "vCont actions", "")
    pc = lambda: int.from_bytes(bytes.fromhex(r.send("p25")), "little")  # noqa: E731
    start = pc()
    expect(r.send("S02") == "T05" and pc() == start + 4, "S with a signal did not step", "")
    expect(r.send("vCont;S02:1") == "T05" and pc() == start + 8, "vCont;S did not step", "")
    expect(r.send("vCont;s") == "T05" and pc() == start + 12, "vCont;s did not step", "")
    expect(r.send(f"Z0,{sym['slot']:x},4") == "OK", "Z0", "")
    expect(r.send("C02") == "T05" and pc() == sym["slot"], "C with a signal did not continue", "")
    expect(r.send("vCont;C0f:-1") == "T05" and pc() == sym["slot"], "vCont;C did not continue", "")
    expect(r.send("vCont;c") == "T05" and r.send("vCont;x").startswith("E"), "vCont;c, or a bad action", "")
    r.send("k", wait=False)
    board.finish()
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break *slot", "continue", "signal SIGINT", "info registers pc",
                                  "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect("Can't send signals" not in out and out.count("Breakpoint 1, ") == 2,
           "GDB's signal command did not resume to the next hit", out)
    expect("exited normally" in out and status == 0, "the run did not end with status 0", out)


def same_value_write_keeps_history(boardsim, image):
    """A memory or register write of what is there changes no history:
    reverse-continue still reaches the earlier breakpoint."""
    sym = symbols(image)
    for write in (f"M{sym['value']:x},4:02000000", "P8=" + (0).to_bytes(4, "little").hex()):
        board = Board(boardsim, image)
        r = Rsp(board.port)
        expect(r.send(f"Z0,{sym['slot']:x},4") == "OK" and r.send("c") == "T05", "no stop at slot", "")
        if write.startswith("P"):  # $t0 (register 8) as it holds at slot
            write = "P8=" + r.send("p8")
        expect(r.send(write) == "OK" and r.send(f"Z0,{sym['store_at']:x},4") == "OK", f"{write} refused", "")
        reply = r.send("bc")
        pc = int.from_bytes(bytes.fromhex(r.send("p25")), "little")
        expect(reply == "T05" and pc == sym["store_at"], f"after {write}: reverse-continue {reply} at {pc:#x}", "")
        r.send("k", wait=False)
        board.finish()


def raw_packets(boardsim, image):
    sym = symbols(image)
    board = Board(boardsim, image)
    r = Rsp(board.port)
    regs = r.send("g")
    expect(r.send("G" + regs[:-8]).startswith("E"), "a G packet one register short was accepted", "")
    expect(r.send("G" + regs[:8 * 37]).startswith("E"), "a G packet without the FPU part was accepted", "")
    expect(r.send("G" + regs) == "OK", "a full G packet was refused", "")
    # Only RAM can be watched: device registers and ranges past its end are refused.
    for refused in ("Z2,fffffffe,4", "Z2,7ffffffe,4", "Z2,a0010000,4", "Z3,a0000000,1", "Z4,3ffffffc,8"):
        expect(r.send(refused).startswith("E"), f"{refused} was accepted", "")
    expect(r.send("Z2,7ffffffc,4") == "OK" and r.send("z2,7ffffffc,4") == "OK",
           "a watch range ending at the end of RAM was refused", "")
    # A raw client continuing from a watchpoint stop gets the next access.
    pc = lambda: int.from_bytes(bytes.fromhex(r.send("p25")), "little")  # noqa: E731
    expect(r.send(f"Z0,{sym['store_at']:x},4") == "OK" and r.send("c") == "T05", "no stop at store_at", "")
    expect(r.send(f"z0,{sym['store_at']:x},4") == "OK" and r.send(f"Z2,{sym['value']:x},4") == "OK", "Z2", "")
    for store in (sym["store_at"], sym["store_at"] + 8):
        reply = r.send("c")
        expect(reply == f"T05watch:{sym['value']:x};" and pc() == store,
               f"watch stop {reply} at {pc():#x}, not at the store at {store:#x}", "")
    expect(r.send(f"z2,{sym['value']:x},4") == "OK" and r.send("c") == "T05" and "exit status 0" in r.console
           and r.send("c") == "W00", "the run did not stop at its end, then end with 0", r.console)
    board.finish()


def status_writes_and_runaway(boardsim, image):
    """The handler of runaway.elf faults at its own first instruction. Under
    the stub that ends as a runaway (exit 126) on the third continue, also
    when the client writes every register back, or Status with the value it
    holds, before each continue; a changed Status is the handler's return,
    as the guest's own Status write would be, so the faults go on."""
    status_register = 32
    for client_write in ("none", "G", "P same", "P changed"):
        board = Board(boardsim, image)
        r = Rsp(board.port)
        replies = []
        for _ in range(5):
            if client_write == "G":
                r.send("G" + r.send("g"))
            elif client_write.startswith("P"):
                value = int.from_bytes(bytes.fromhex(r.send(f"p{status_register:x}")), "little")
                if client_write == "P changed":
                    value ^= 0x100  # an interrupt mask bit
                r.send(f"P{status_register:x}=" + value.to_bytes(4, "little").hex())
            replies.append(r.send("c"))
            if replies[-1].startswith("W"):
                break
            if "ending with exit status" in r.console:
                replies.append(r.send("c"))  # from the stop at the end
                break
        if not replies[-1].startswith("W"):
            r.send("k", wait=False)
        status, _, err = board.finish()
        if client_write == "P changed":
            expect(replies == ["T0a"] * 5 and status == exit_status.KILLED_BY_DEBUGGER,
                   f"{client_write}: {replies}, status {status}: a changed Status did not end the nesting", err)
        else:
            expect(replies == ["T0a", "T0a", "T05", "W7e"] and status == exit_status.DIAGNOSED and "raised again" in err,
                   f"{client_write}: {replies}, status {status}: repeated faults were no runaway", err)


def steps_end_at_the_limit(boardsim, image):
    # Single steps count against --max-instructions like continuing does: the
    # step that would pass the limit ends the run with status 124.
    board = Board(boardsim, image, ["--max-instructions", "5"])
    r = Rsp(board.port)
    replies = [r.send("s") for _ in range(5)]
    pc = int.from_bytes(bytes.fromhex(r.send("p25")), "little")
    replies += [r.send("s"), r.send("s")]  # a stop at the end, then the end
    expect(replies == ["T05"] * 6 + ["W7c"] and "exit status 124" in r.console,
           f"steps at the limit: {replies}, pc {pc:#x}", r.console)
    status, _, _ = board.finish()
    expect(status == exit_status.LIMIT, f"boardsim exit status {status}", "")


def main():
    if shutil.which("gdb-multiarch") is None:
        print("SKIP: gdb-multiarch is not installed")
        return 77
    boardsim, images = sys.argv[1], sys.argv[2]
    image = os.path.join(images, "gdbstub.elf")
    failures = 0
    runaway = os.path.join(images, "runaway.elf")
    for test, on in ((watch_from_a_breakpoint, image), (watch_back_over_a_store_in_a_delay_slot, image),
                     (stepi_from_a_delay_slot, image), (raw_packets, image),
                     (breakpoint_under_a_guest_store, image), (signals_are_dropped, image),
                     (same_value_write_keeps_history, image),
                     (status_writes_and_runaway, runaway), (steps_end_at_the_limit, image)):
        try:
            test(boardsim, on)
            print(f"ok   {test.__name__}")
        except (AssertionError, subprocess.TimeoutExpired, OSError, EOFError) as e:
            failures += 1
            print(f"FAIL {test.__name__}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
