#!/usr/bin/env python3
"""boardsim --record and --replay on board images: phrasegen with keys typed
at different moments replays byte for byte with the same status and counts
and without reading its standard input, also a run stopped by Ctrl-C and a
run under --real-time; a replay under GDB with reverse execution; damaged,
truncated and foreign recordings are refused with one line and status 125.

usage: recording_test.py BOARDSIM BOARD_IMAGE_DIR"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 120
USAGE = 125


def counts(stderr):
    return re.findall(r"boardsim: (instructions|cycles) (\d+)", stderr)


def run(boardsim, args, stdin=b""):
    r = subprocess.run([boardsim, "--stats", *args], input=stdin, capture_output=True, timeout=TIMEOUT)
    return r.returncode, r.stdout, r.stderr.decode(errors="replace")


def record_typing(boardsim, image, path, keys):
    """Types `keys` (pairs of a delay in seconds and bytes) into a recorded run."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([boardsim, "--stats", "--record", path, image], stdin=subprocess.PIPE,
                                stdout=out, stderr=err)
        for delay, text in keys:
            time.sleep(delay)
            proc.stdin.write(text)
            proc.stdin.flush()
        proc.stdin.close()
        proc.wait(timeout=TIMEOUT)
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read(), err.read().decode(errors="replace")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def replays_are_exact(boardsim, images, tmp):
    phrasegen = os.path.join(images, "phrasegen.elf")
    typings = [[(0.05, b"a"), (0.3, b"b"), (0.05, b"cx")], [(0.4, b"ab"), (0.02, b"c"), (0.5, b"x")]]
    for n, keys in enumerate(typings):
        path = os.path.join(tmp, f"typed{n}.rec")
        status, out, err = record_typing(boardsim, phrasegen, path, keys)
        # Other keys on standard input: a replay must not read them.
        r_status, r_out, r_err = run(boardsim, ["--replay", path, phrasegen], stdin=b"zzzzx")
        expect(status == 0 and out.count(b"\n") > 3, f"typing {keys}: status {status}\n{err}")
        expect((r_status, r_out, counts(r_err)) == (status, out, counts(err)),
               f"typing {keys}: the replay differs: status {r_status}\n{r_err}")
    # Stopped by Ctrl-C while waiting for a key: the replay stops there too.
    path = os.path.join(tmp, "interrupted.rec")
    keys, typing = os.pipe()
    proc = subprocess.Popen([boardsim, "--stats", "--record", path, phrasegen], stdin=keys,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(keys)
    os.write(typing, b"ab")
    time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=TIMEOUT)
    os.close(typing)
    r_status, r_out, r_err = run(boardsim, ["--replay", path, phrasegen])
    expect(proc.returncode == 130 and (r_status, r_out, counts(r_err)) == (130, out, counts(err.decode())),
           f"Ctrl-C: recorded {proc.returncode}, replayed {r_status}\n{r_err}")
    # Under --real-time the clock readings are part of the run.
    fourbench = os.path.join(images, "fourbench.elf")
    path = os.path.join(tmp, "real-time.rec")
    status, out, err = run(boardsim, ["--real-time", "--record", path, fourbench])
    r_status, r_out, r_err = run(boardsim, ["--replay", path, fourbench])
    expect(status == 0 and b"msec" in out and (r_status, r_out, counts(r_err)) == (status, out, counts(err)),
           f"--real-time: the replay differs\n{r_out.decode()}\n{out.decode()}")


def replay_under_gdb(boardsim, images, tmp):
    if shutil.which("gdb-multiarch") is None:
        return
    phrasegen = os.path.join(images, "phrasegen.elf")
    path = os.path.join(tmp, "gdb.rec")
    status, out, _ = record_typing(boardsim, phrasegen, path, [(0.1, b"ab"), (0.2, b"cdx")])
    proc = subprocess.Popen([boardsim, "--replay", path, "--gdb", "0", phrasegen], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    port = re.search(rb"127\.0\.0\.1:(\d+)", proc.stderr.readline()).group(1).decode()
    args = ["gdb-multiarch", "-batch", "-nx", "-ex", f"target remote 127.0.0.1:{port}"]
    for c in ["break satz_aus", "continue", "continue", "continue", "reverse-continue", "reverse-continue",
              "delete", "continue", "continue"]:
        args += ["-ex", c]
    transcript = subprocess.run(args + [phrasegen], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=TIMEOUT).stdout
    g_out, _ = proc.communicate(timeout=TIMEOUT)
    expect(transcript.count("Breakpoint 1, ") == 5 and "exited normally" in transcript,
           f"the replay under GDB did not stop and go back as asked\n{transcript}")
    expect(proc.returncode == status and g_out == out, "the replay under GDB gave other output")


def damaged_recordings_refused(boardsim, images, tmp):
    phrasegen = os.path.join(images, "phrasegen.elf")
    good = os.path.join(tmp, "good.rec")
    run(boardsim, ["--record", good, phrasegen], stdin=b"abx")
    data = open(good, "rb").read()
    version = bytearray(data)
    version[16] = 9
    flipped = bytearray(data)
    flipped[len(data) // 2] ^= 0x40
    cases = [("empty", b"", "not a boardsim recording"), ("magic only", data[:16], "truncated"),
             ("half", data[:len(data) // 2], "truncated"), ("one byte short", data[:-1], "truncated"),
             ("one byte more", data + b"\0", "corrupt"), ("flipped byte", bytes(flipped), "corrupt"),
             ("version", bytes(version), "format version 9"), ("an image", open(phrasegen, "rb").read(),
                                                                "not a boardsim recording")]
    for name, content, reason in cases:
        path = os.path.join(tmp, "damaged.rec")
        with open(path, "wb") as f:
            f.write(content)
        status, out, err = run(boardsim, ["--replay", path, phrasegen])
        expect(status == USAGE and out == b"" and len(err.splitlines()) == 1 and reason in err,
               f"{name}: status {status}, stderr {err!r}")
    status, _, err = run(boardsim, ["--replay", good, os.path.join(images, "fourbench.elf")])
    expect(status == USAGE and "recorded from another image" in err, f"another image: {status} {err!r}")
    for args, what in ((["--replay", good, "--clock-mhz", "10"], "from the recording"),
                       (["--record", good, "--gdb", "0"], "cannot be combined with --gdb"),
                       (["--record", good, "--replay", good], "cannot be combined")):
        status, _, err = run(boardsim, [*args, phrasegen])
        expect(status == USAGE and what in err, f"{args}: {status} {err!r}")


def main():
    boardsim, images = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for test in (replays_are_exact, replay_under_gdb, damaged_recordings_refused):
            try:
                test(boardsim, images, tmp)
                print(f"ok   {test.__name__}")
            except (AssertionError, subprocess.TimeoutExpired, OSError) as e:
                failures += 1
                print(f"FAIL {test.__name__}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
