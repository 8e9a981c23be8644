#!/usr/bin/env python3
"""Debugs board images on boardsim with the real gdb-multiarch in batch mode,
and checks the stub's packets that batch GDB cannot reach (interrupt, also
while the guest waits for UART input, kill) and Ctrl-C while boardsim still
waits for GDB.

usage: gdb_session_test.py BOARDSIM BOARD_IMAGE_DIR
Exit status 77 (skipped) when gdb-multiarch is not installed."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exit_status  # noqa: E402

TIMEOUT = 120  # seconds for any one session; a hang fails instead of blocking CI


class Board:
    """boardsim --gdb 0: the stub picks a free port and names it on stderr."""

    def __init__(self, boardsim, image, options=(), stdin_path=None, stdin_pipe=None):
        stdin = open(stdin_path, "rb") if stdin_path else stdin_pipe or subprocess.DEVNULL
        self.proc = subprocess.Popen([boardsim, *options, "--gdb", "0", image], stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if stdin_path:
            stdin.close()
        line = self.proc.stderr.readline().decode()
        match = re.search(r"waiting for GDB on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.proc.kill()
            raise AssertionError(f"no listening message from boardsim: {line!r}")
        self.port = int(match.group(1))

    def finish(self):
        """The exit status, the UART output as bytes and standard error as text."""
        try:
            out, err = self.proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("boardsim did not end after the session")
        return self.proc.returncode, out, err.decode(errors="replace")


def gdb(port, image, commands):
    args = ["gdb-multiarch", "-batch", "-nx", "-ex", "set pagination off",
            "-ex", f"target remote 127.0.0.1:{port}"]
    for c in commands:
        args += ["-ex", c]
    # One stream, so that what the stub says (on GDB's standard error) stays in order.
    result = subprocess.run(args + [image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=TIMEOUT)
    return result.stdout


def expect(condition, what, transcript):
    if not condition:
        raise AssertionError(f"{what}\n--- transcript ---\n{transcript}")


def must_show_backtrace(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image)
    out = gdb(board.port, image, ["break ab", "continue", "backtrace", "delete", "continue", "continue"])
    status, uart, _ = board.finish()
    expect(re.search(r"Breakpoint 1, .*\bab\b", out), "no stop at the breakpoint in ab", out)
    frames = [l for l in out.splitlines() if re.match(r"#\d+ ", l)]
    expect(any("solve" in f for f in frames) and any(re.search(r"\bmain\b", f) for f in frames),
           "backtrace without solve and main (board images need debug information)", out)
    expect("exited normally" in out, "GDB did not see the program exit with status 0", out)
    expect(status == 0, f"boardsim exit status {status}", out)
    expect(b"Solving" in uart, "UART output did not reach standard output", uart.decode(errors="replace"))


def registers_global_step_watch(boardsim, images):
    image = os.path.join(images, "fourbench.elf")
    board = Board(boardsim, image)
    out = gdb(board.port, image, [
        "break main", "continue",
        "info registers",
        "print/x $pc", "print *(int *)&nodes",
        "stepi", "stepi", "print/x $pc",
        "delete",
        "watch *(int *)&nodes", "continue",
        "print *(int *)&nodes", "bt 1",
        "delete", "continue", "continue"])
    status, _, _ = board.finish()
    expect(re.search(r"Breakpoint 1, .*\bmain\b", out), "no stop at main", out)
    expect(re.search(r"\bsp\b.*\bra\b", out) and re.search(r"\bpc\b", out), "no register table", out)
    pcs = [int(v, 16) for v in re.findall(r"\$\d+ = 0x([0-9a-f]+)", out)]
    expect(len(pcs) == 2 and pcs[1] > pcs[0], f"stepi did not advance the pc: {pcs}", out)
    expect(re.search(r"\$\d+ = 0\n", out), "the global nodes does not read 0 at main", out)
    expect(re.search(r"Old value = 0\s+New value = 1", out), "the watchpoint on nodes did not fire", out)
    expect(re.search(r"#0 .*\bab\b", out), "the watchpoint stop is not in ab, which counts nodes", out)
    expect("exited normally" in out and status == 0, "the run did not end with status 0", out)


class Rsp:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buf = b""
        self.console = ""

    def _byte(self):
        while not self.buf:
            chunk = self.s.recv(4096)
            if not chunk:
                raise EOFError
            self.buf += chunk
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def send(self, payload, wait=True):
        data = payload.encode()
        self.s.sendall(b"$%s#%02x" % (data, sum(data) & 0xFF))
        expect(self._byte() == b"+", f"no ack for {payload}", "")
        return self.reply() if wait else None

    def reply(self):
        """The next reply; console output (O packets) before it goes to self.console."""
        while True:
            while self._byte() != b"$":
                pass
            payload = b""
            while (c := self._byte()) != b"#":
                payload += c
            self._byte(), self._byte()
            self.s.sendall(b"+")
            text = payload.decode()
            if not (text.startswith("O") and text != "OK"):
                return text
            self.console += bytes.fromhex(text[1:]).decode()


def raw_protocol(boardsim, images):
    # taskbench runs for seconds, so the interrupt surely finds it running.
    image = os.path.join(images, "taskbench.elf")
    board = Board(boardsim, image)
    r = Rsp(board.port)
    expect("qXfer:features:read+" in r.send("qSupported:multiprocess+"), "no target description offered", "")
    xml = r.send("qXfer:features:read:target.xml:0,fff")
    expect(xml.startswith("l") and "org.gnu.gdb.mips.fpu" in xml, "target description incomplete", xml)
    regs = r.send("g")
    expect(len(regs) == 72 * 8 and regs[38 * 8:] == "x" * 34 * 8, "g reply layout", regs)
    expect(regs[37 * 8:38 * 8] == "00000040", "pc is not the entry point before the first instruction", regs)
    entry_word = r.send("m40000000,4")
    expect(r.send("Z0,40000000,4") == "OK" and r.send("m40000000,4") == entry_word,
           "memory reads show the patched breakpoint", entry_word)
    expect(r.send("z0,40000000,4") == "OK", "breakpoint removal", "")
    expect(r.send("ma0010004,4").startswith("E"), "device registers must not be read", "")
    r.send("c", wait=False)
    time.sleep(0.2)
    r.s.sendall(b"\x03")
    expect(r.reply() == "T02", "Ctrl-C did not stop with SIGINT", "")
    r.s.sendall(b"$k#6b")
    status, _, err = board.finish()
    expect(status == exit_status.KILLED_BY_DEBUGGER and "killed by the debugger" in err, f"kill: status {status}", err)


def interrupt_while_waiting_for_input(boardsim, images):
    # phrasegen waits for a key on an open, empty standard input: a wait runs
    # only a few instructions at a time, and Ctrl-C must still stop it.
    image = os.path.join(images, "phrasegen.elf")
    proc = subprocess.Popen(["sleep", str(TIMEOUT)], stdout=subprocess.PIPE)
    try:
        board = Board(boardsim, image, stdin_pipe=proc.stdout)
        r = Rsp(board.port)
        r.send("c", wait=False)
        time.sleep(0.5)
        r.s.sendall(b"\x03")
        r.s.settimeout(10)
        try:
            reply = r.reply()
        except (TimeoutError, socket.timeout):
            reply = "no reply"
        expect(reply == "T02", f"Ctrl-C during the wait for input: {reply}", "")
        r.s.settimeout(TIMEOUT)
        r.s.sendall(b"$k#6b")
        board.finish()
    finally:
        proc.kill()
        proc.wait()


def interrupt_before_gdb_connects(boardsim, images):
    # Ctrl-C while boardsim waits for GDB ends it there: status 130, nothing run.
    board = Board(boardsim, os.path.join(images, "fourbench.elf"), ["--stats"])
    time.sleep(0.3)
    board.proc.send_signal(signal.SIGINT)
    try:
        _, err = board.proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        board.proc.kill()
        board.proc.communicate()
        raise AssertionError("Ctrl-C while waiting for GDB did not end boardsim")
    err = err.decode(errors="replace")
    expect(board.proc.returncode == exit_status.INTERRUPTED and "instructions 0\n" in err,
           f"Ctrl-C while waiting for GDB: status {board.proc.returncode}", err)


def main():
    if shutil.which("gdb-multiarch") is None:
        print("SKIP: gdb-multiarch is not installed")
        return 77
    boardsim, images = sys.argv[1], sys.argv[2]
    failures = 0
    for test in (must_show_backtrace, registers_global_step_watch, raw_protocol,
                 interrupt_while_waiting_for_input, interrupt_before_gdb_connects):
        try:
            test(boardsim, images)
            print(f"ok   {test.__name__}")
        except (AssertionError, subprocess.TimeoutExpired, OSError, EOFError) as e:
            failures += 1
            print(f"FAIL {test.__name__}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
