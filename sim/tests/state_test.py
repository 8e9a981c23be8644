#!/usr/bin/env python3
"""Saved machine states: a run cut in two at random instruction counts
(--max-instructions N --save-state, then --load-state) must give the whole
run's output, LED log, exit status and counts; damaged or foreign state files
are one-line load errors.

usage: state_test.py BOARDSIM BOARD_IMAGE_DIR TEST_IMAGE_DIR"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exit_status  # noqa: E402

boardsim, board_dir, test_dir = sys.argv[1:4]
failures = []

# (image, extra options, standard input or None)
PROGRAMS = [
    (os.path.join(board_dir, "fourbench.elf"), [], None),
    (os.path.join(board_dir, "timingloop_counted.elf"), [], None),
    (os.path.join(board_dir, "taskbench_short.elf"), [], None),
    (os.path.join(board_dir, "hashbench_scripted.elf"), [], None),
    (os.path.join(board_dir, "rt_clock.elf"), [], None),
    (os.path.join(board_dir, "phrasegen.elf"), [], b"abcdefghijklmnox"),
    (os.path.join(test_dir, "interrupts.elf"), ["--irq-device"], None),
    (os.path.join(test_dir, "devices.elf"), [], b"xy"),
    (os.path.join(test_dir, "exceptions.elf"), [], None),
    (os.path.join(test_dir, "selfmod.elf"), [], None),
]
COUNT_LINES = re.compile(rb"^boardsim: (instructions|cycles|virtual time) .*$", re.M)


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what} {detail}")


def run(args, stdin_file, led_log, display):
    with open(stdin_file, "rb") if isinstance(stdin_file, str) else open(os.devnull, "rb") as f:
        return run_on(args, f, led_log, display)


def run_on(args, stdin, led_log, display):
    cmd = [boardsim, "--stats", "--led-log", led_log, "--display", display] + args
    return subprocess.run(cmd, stdin=stdin, capture_output=True, timeout=120)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def whole_run(tmp, image, options, input_file):
    led, disp = os.path.join(tmp, "led.full"), os.path.join(tmp, "disp.full")
    r = run(options + [image], input_file, led, disp)
    total = int(re.search(rb"instructions (\d+)", r.stderr).group(1))
    return r, total, read(led), read(disp)


def cut_run(tmp, image, options, input_file, cut):
    state = os.path.join(tmp, "machine.state")
    leds, disps, parts = [], [], []
    # Both halves read one open standard input, as a shell redirection would.
    with open(input_file if input_file else os.devnull, "rb") as stdin:
        for args in (["--max-instructions", str(cut), "--save-state", state], ["--load-state", state]):
            led, disp = os.path.join(tmp, "led.part"), os.path.join(tmp, "disp.part")
            parts.append(run_on(args + options + [image], stdin, led, disp))
            leds.append(read(led))
            disps.append(read(disp))
    return parts, b"".join(leds), b"".join(disps)


def check_cuts(tmp):
    rng = random.Random(2112)
    for image, options, stdin in PROGRAMS:
        name = os.path.basename(image)
        input_file = None
        if stdin is not None:
            input_file = os.path.join(tmp, "input")
            with open(input_file, "wb") as f:
                f.write(stdin)
        full, total, full_led, full_disp = whole_run(tmp, image, options, input_file)
        for cut in sorted(rng.sample(range(1, total), 2)):
            (first, second), led, disp = cut_run(tmp, image, options, input_file, cut)
            what = f"{name} cut at {cut} of {total}:"
            expect(what + " first half stops at the limit", first.returncode == exit_status.LIMIT, first.stderr)
            expect(what + " output", first.stdout + second.stdout == full.stdout)
            expect(what + " exit status", second.returncode == full.returncode,
                   f"{second.returncode} != {full.returncode} {second.stderr}")
            expect(what + " counts", COUNT_LINES.findall(second.stderr) == COUNT_LINES.findall(full.stderr),
                   second.stderr)
            stats = dict(re.findall(rb"^boardsim: (instructions|cycles) (\d+)$", second.stderr, re.M))
            expect(what + " stats", stats == dict(re.findall(rb"^boardsim: (instructions|cycles) (\d+)$",
                                                             full.stderr, re.M)), second.stderr)
            expect(what + " LED log", led == full_led)
            expect(what + " display", disp == full_disp)


def check_bad_files(tmp):
    image = os.path.join(board_dir, "fourbench.elf")
    good = os.path.join(tmp, "good.state")
    r = subprocess.run([boardsim, "--max-instructions", "100000", "--save-state", good, image],
                       capture_output=True, timeout=60)
    expect("saving a state", r.returncode == exit_status.LIMIT and os.path.getsize(good) > 0, r.stderr)
    data = read(good)
    version_patched = bytearray(data)
    version_patched[16:20] = (99).to_bytes(4, "little")
    flipped = bytearray(data)
    flipped[len(data) // 2] ^= 0x40
    cases = [
        ("empty file", b"", "not a boardsim state file", image),
        ("truncated in the header", data[:20], "truncated", image),
        ("truncated in the registers", data[:100], "truncated", image),
        ("truncated in the RAM pages", data[:len(data) - 5000], "truncated", image),
        ("one byte missing", data[:-1], "", image),
        ("foreign file (an ELF image)", read(image), "not a boardsim state file", image),
        ("wrong version", bytes(version_patched), "version 99", image),
        ("one bit flipped", bytes(flipped), "checksum", image),
        ("saved from another image", data, "different image", os.path.join(board_dir, "hashbench.elf")),
    ]
    for what, content, message, run_image in cases:
        path = os.path.join(tmp, "bad.state")
        with open(path, "wb") as f:
            f.write(content)
        r = subprocess.run([boardsim, "--load-state", path, run_image], capture_output=True, timeout=60)
        lines = r.stderr.decode(errors="replace").splitlines()
        expect(f"load error, {what}: status 125, one line naming the option",
               r.returncode == exit_status.USAGE and len(lines) == 1 and lines[0].startswith("boardsim: --load-state ")
               and message in lines[0], r.stderr)
    r = subprocess.run([boardsim, "--load-state", os.path.join(tmp, "missing.state"), image],
                       capture_output=True, timeout=60)
    expect("missing state file", r.returncode == exit_status.USAGE and b"cannot open" in r.stderr, r.stderr)
    r = subprocess.run([boardsim, "--save-state", os.path.join(tmp, "no", "such", "dir"), image],
                       capture_output=True, timeout=60)
    expect("unwritable --save-state fails before the run", r.returncode == exit_status.USAGE and r.stdout == b"", r.stderr)


def check_ctrl_c(tmp):
    """Ctrl-C saves the state too; the resumed run goes on from that count."""
    state = os.path.join(tmp, "interrupted.state")
    endless = os.path.join(test_dir, "endless.elf")
    p = subprocess.Popen([boardsim, "--stats", "--save-state", state, endless], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(0.3)
    p.send_signal(signal.SIGINT)
    err = p.communicate(timeout=60)[1]
    stopped = re.search(rb"instructions (\d+)", err)
    expect("Ctrl-C: status 130", p.returncode == exit_status.INTERRUPTED and stopped, err)
    if not stopped:
        return
    more = int(stopped.group(1)) + 1000
    r = subprocess.run([boardsim, "--stats", "--load-state", state, "--max-instructions", str(more), endless],
                       capture_output=True, timeout=60)
    expect("resumed after Ctrl-C", r.returncode == exit_status.LIMIT and f"instructions {more}\n".encode() in r.stderr, r.stderr)


def check_options_on_loaded_machine(tmp):
    """Options given with --load-state change the loaded machine: the
    interrupt test device appears, the clock takes the new frequency or the
    host's time, and the guest's clock still passes its own checks."""
    state = os.path.join(tmp, "early.state")
    led, disp = os.path.join(tmp, "led.opt"), os.path.join(tmp, "disp.opt")
    irq_image = os.path.join(board_dir, "rt_irq.elf")  # saved in its start-up, before it reaches the device
    full = run(["--irq-device", irq_image], None, led, disp)
    saved = run(["--max-instructions", "1000", "--save-state", state, irq_image], None, led, disp)
    loaded = run(["--load-state", state, "--irq-device", irq_image], None, led, disp)
    expect("--irq-device with --load-state: the device is there",
           saved.returncode == 124 and saved.stdout + loaded.stdout == full.stdout
           and loaded.returncode == full.returncode, loaded.stdout[-500:] + loaded.stderr)

    clock_image = os.path.join(board_dir, "rt_clock.elf")
    full = run([clock_image], None, led, disp)
    total = int(re.search(rb"instructions (\d+)", full.stderr).group(1))
    saved = run(["--max-instructions", str(total // 3), "--save-state", state, clock_image], None, led, disp)
    # Under the host's clock the guest's own timing checks depend on the
    # host's load: only the switch itself is checked there.
    for option, stats, exact in [(["--clock-mhz", "50"], b"at 50.000 MHz", True),
                                 (["--clock-mhz", "12.5"], b"at 12.500 MHz", True),
                                 (["--real-time"], b"(real-time clock)", False)]:
        loaded = run(["--load-state", state] + option + [clock_image], None, led, disp)
        what = f"{' '.join(option)} with --load-state:"
        expect(what + " the clock changes", stats in loaded.stderr, loaded.stderr)
        if exact:
            expect(what + " the guest's clock checks pass",
                   saved.stdout + loaded.stdout == full.stdout and loaded.returncode == 0,
                   loaded.stdout[-800:] + loaded.stderr)


with tempfile.TemporaryDirectory() as tmp:
    check_cuts(tmp)
    check_bad_files(tmp)
    check_ctrl_c(tmp)
    check_options_on_loaded_machine(tmp)

for failure in failures:
    print("FAIL:", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
