#!/usr/bin/env python3
"""Checks the boardsim command line: options, exit statuses, messages and the
host side of the devices. Usage: frontend_test.py BOARDSIM IMAGE_DIR"""
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_status  # noqa: E402

sim, images = sys.argv[1], sys.argv[2]
failures = []


def run(*args, stdin=b""):
    return subprocess.run([sim, *args], input=stdin, capture_output=True, timeout=60)


def expect(what, condition, result=None):
    if not condition:
        detail = ""
        if result is not None:
            detail = f" (status {result.returncode}, stdout {(result.stdout or b'')[:200]!r}, stderr {result.stderr[:300]!r})"
        failures.append(what + detail)


def image(name):
    return os.path.join(images, name + ".elf")


def overlapping_image(path):
    """An executable whose second loadable segment starts inside the first."""
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 2, 8, 1, 0x40000000, 52, 0, 0, 52, 32, 2, 0, 0, 0)
    segments = struct.pack("<8I", 1, 116, 0x40000000, 0x40000000, 8, 8, 5, 4)
    segments += struct.pack("<8I", 1, 124, 0x40000004, 0x40000004, 0, 0x1000, 6, 4)
    with open(path, "wb") as f:
        f.write(header + segments + struct.pack("<2I", 0x1000FFFF, 0))
    return path


def run_on_terminal(*args, stdin=b"", locale="C.UTF-8"):
    """Runs boardsim with standard output on a pseudo-terminal (no output
    processing) and the locale given; returns the status and what arrived."""
    leader, follower = pty.openpty()
    tty.setraw(follower)
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LC_ALL"] = locale
    process = subprocess.Popen([sim, *args], stdin=subprocess.PIPE, stdout=follower,
                               stderr=subprocess.DEVNULL, env=env)
    os.close(follower)
    process.stdin.write(stdin)
    process.stdin.close()
    received = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        received += chunk
    os.close(leader)
    return process.wait(timeout=60), received


with tempfile.TemporaryDirectory() as tmp:
    # The board's Latin-1 bytes: characters on a UTF-8 terminal, unchanged on
    # a terminal of another locale, with --raw-bytes and in a pipe.
    latin1 = b"\xe4\xf6\xfc\xdf\x80\xff!\n"
    utf8 = latin1.decode("latin-1").encode("utf-8")
    # A UTF-8 locale that is not installed still names the terminal's encoding.
    for args, locale, expected in [((), "C.UTF-8", utf8), ((), "C", latin1), ((), "xx_XX.utf8", utf8),
                                   (("--raw-bytes",), "C.UTF-8", latin1)]:
        try:
            status, received = run_on_terminal(*args, image("uart_wait"), stdin=latin1, locale=locale)
        except OSError as e:  # no pseudo-terminals here
            print(f"SKIP: the terminal cases need a pseudo-terminal: {e}")
            break
        expect(f"terminal, locale {locale}, {args}: {expected!r}", status == 8 and received == expected,
               subprocess.CompletedProcess(args, status, received, b""))
    r = subprocess.run([sim, image("uart_wait")], input=latin1, capture_output=True, timeout=60,
                       env={**os.environ, "LC_ALL": "C.UTF-8"})
    expect("a pipe gets the bytes unchanged", r.returncode == 8 and r.stdout == latin1, r)

    r = run("--help")
    expect("--help succeeds", r.returncode == 0, r)
    for option in ["--max-instructions", "--led-log", "--gpio-log", "--display", "--show-leds", "--stats",
                   "--irq-device", "--real-time", "--clock-mhz", "--strict-load-delay", "--raw-bytes", "--version",
                   "--no-host-code", *(str(status) for status in (exit_status.OUTPUT_FAILED, exit_status.INPUT_EXHAUSTED, exit_status.LIMIT, exit_status.USAGE, exit_status.DIAGNOSED))]:
        expect(f"--help mentions {option}", option.encode() in r.stdout, r)

    r = run("--version")
    expect("--version: one line with name and version", r.returncode == 0 and
           re.fullmatch(rb"boardsim \(mipsboard\) [0-9]+\.[0-9]+\.[0-9]+\n", r.stdout) is not None, r)

    text_file = os.path.join(tmp, "notes.txt")
    with open(text_file, "w") as f:
        f.write("not an image\n")
    for args, message in [((), b"no image given"), (("--bogus", image("alu")), b"unknown option '--bogus'"),
                          (("--max-instructions", "x", image("alu")), b"--max-instructions needs"),
                          (("--led-log",), b"needs a value"),
                          (("--version=1",), b"--version takes no value"),
                          ((os.path.join(tmp, "missing.elf"),), b"cannot open"),
                          ((text_file,), b"not an ELF file"),
                          ((tmp,), b"not a regular file"),
                          ((overlapping_image(os.path.join(tmp, "overlap.elf")),),
                           b"loadable segments 0 (0x40000000-0x40000007) and 1 (0x40000004-0x40001003) overlap"),
                          (("--led-log", os.path.join(tmp, "no", "dir", "led.log"), image("alu")),
                           b"cannot open for writing: No such file or directory")]:
        r = run(*args)
        expect(f"{args}: status 125", r.returncode == exit_status.USAGE, r)
        expect(f"{args}: says {message!r} on one line", message in r.stderr and r.stderr.count(b"\n") == 1, r)

    # An output that names the image would destroy it: refused before anything is opened.
    victim = os.path.join(tmp, "victim.elf")
    shutil.copyfile(image("alu"), victim)
    with open(victim, "rb") as f:
        original = f.read()
    for option in ("--profile", "--led-log", "--save-state"):
        r = run(option, victim, victim)
        with open(victim, "rb") as f:
            intact = f.read() == original
        expect(f"{option} naming the image: status 125, one line, the image intact",
               r.returncode == exit_status.USAGE and b"is the image" in r.stderr and r.stderr.count(b"\n") == 1 and intact, r)

    r = run(image("alu"))
    expect("a passing program exits 0", r.returncode == 0 and r.stdout == b"", r)
    r = run(image("uart_wait"), stdin=b"ab\r\n")
    expect("exit status is the guest's a0 and UART bytes pass unchanged",
           r.returncode == 4 and r.stdout == b"ab\r\n", r)
    r = run(image("uart_wait"), stdin=b"ab")
    expect("input used up while waiting: 123", r.returncode == exit_status.INPUT_EXHAUSTED and b"standard input is used up" in r.stderr, r)
    expect("echo before the end of input reaches stdout", r.stdout == b"ab", r)

    led_log = os.path.join(tmp, "led.log")
    r = run("--max-instructions", "1000", "--led-log", led_log, "--stats", image("endless"))
    expect("--max-instructions: 124", r.returncode == exit_status.LIMIT, r)
    expect("--stats reports the rate", b"instructions 1000\n" in r.stderr and
           b"million guest instructions per host second" in r.stderr, r)
    with open(led_log) as f:
        lines = f.read().splitlines()
    expect("LED log: one line per write, 8 hex digits",
           len(lines) == 332 and lines[0] == "00000001" and lines[-1] == "0000014c", None)

    gpio_log, display = os.path.join(tmp, "gpio.log"), os.path.join(tmp, "display.out")
    r = run("--gpio-log", gpio_log, "--display", display, image("devices"), stdin=b"xy")
    expect("devices program passes", r.returncode == 0 and r.stdout == b"xy", r)
    with open(gpio_log) as f:
        expect("GPIO log", f.read() == "000000a1\n0000b2a1\n00c3b2a1\nd4c3b2a1\n")
    with open(display, "rb") as f:
        expect("display output", f.read() == b"A\r\x1b[2K")

    r = run("--irq-device", image("interrupts"))
    expect("--irq-device enables the test device", r.returncode == 0, r)
    r = run(image("interrupts"))
    expect("without --irq-device the test device is a bus error", r.returncode != 0, r)
    r = run("--strict-load-delay", image("hazard"))
    expect("strict load-delay hazard: 126", r.returncode == exit_status.DIAGNOSED and b"load-delay hazard" in r.stderr, r)
    for tools in [("--trace", os.devnull), ("--profile", os.devnull),
                  ("--trace", os.devnull, "--trace-window", "0:2")]:
        r = run("--strict-load-delay", *tools, image("hazard"))
        expect(f"strict load-delay hazard with {tools}: 126",
               r.returncode == exit_status.DIAGNOSED and b"load-delay hazard" in r.stderr, r)
    r = run(image("syscalls"))
    expect("a handler that returns without rfe is no runaway", r.returncode == 0, r)
    r = run(image("runaway"))
    expect("runaway exceptions: 126", r.returncode == exit_status.DIAGNOSED and b"raised again" in r.stderr, r)
    # Every output on a full disk: one line naming it, status 122, and the
    # run ends early instead of running on unseen.
    for args, name in [((image("uart_wait"),), b"standard output"),
                       (("--trace", "/dev/full", image("endless")), b"--trace /dev/full"),
                       (("--profile", "/dev/full", image("endless")), b"--profile /dev/full"),
                       (("--led-log", "/dev/full", image("endless")), b"--led-log /dev/full"),
                       (("--gpio-log", "/dev/full", image("devices")), b"--gpio-log /dev/full"),
                       (("--display", "/dev/full", image("devices")), b"--display /dev/full"),
                       (("--coverage", "/dev/full", image("calls")), b"--coverage /dev/full")]:
        with open("/dev/full", "wb") as full:
            r = subprocess.run([sim, "--max-instructions", "20000000", *args], input=b"xy\n",
                               stdout=full if name == b"standard output" else subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=60)
        expect(f"{name!r} on a full disk: status 122, one line naming it",
               r.returncode == exit_status.OUTPUT_FAILED and r.stderr.startswith(b"boardsim: " + name + b": cannot write")
               and r.stderr.count(b"\n") == 1, r)
    r = run("--help")
    expect("--help documents the status of a failed output", str(exit_status.OUTPUT_FAILED).encode() in r.stdout, r)
    for option in ("--help", "--version"):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([sim, option], stdout=full, stderr=subprocess.PIPE, timeout=60)
        expect(f"{option} on a full disk: status 122, one line naming standard output and why",
               r.returncode == exit_status.OUTPUT_FAILED
               and r.stderr == b"boardsim: standard output: cannot write: No space left on device\n", r)
    r = run("--no-host-code", image("alu"))
    expect("--no-host-code runs", r.returncode == 0, r)
    r = run("--real-time", image("alu"))
    expect("--real-time runs", r.returncode == 0, r)

for failure in failures:
    print("FAIL:", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
