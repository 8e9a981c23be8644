#!/usr/bin/env python3
"""boardsim's --panel options without a browser: usage errors, a port that
is taken, the printed address, a run that waits for its page, and
--panel-start. Usage: options_test.py BOARDSIM TEST_IMAGE_DIR"""
import os
import re
import signal
import socket
import subprocess
import sys
import time

sim, images = sys.argv[1], sys.argv[2]
failures = []


def image(name):
    return os.path.join(images, name + ".elf")


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what} {detail}")


def run(*args):
    return subprocess.run([sim, *args], capture_output=True, timeout=60)


for args, message in [(("--panel", image("alu")), b"--panel needs a TCP port"),
                      (("--panel", "65536", image("alu")), b"--panel needs a TCP port"),
                      (("--panel-start", image("alu")), b"--panel-start needs --panel"),
                      (("--panel", "0", "--gdb", "0", image("alu")), b"cannot be combined"),
                      (("--panel", "0", "--trace", "t.txt", image("alu")), b"cannot be combined")]:
    r = run(*args)
    expect(f"{args}: status 125 and one line", r.returncode == 125 and message in r.stderr and
           r.stderr.count(b"\n") == 1, r.stderr)

taken = socket.socket()
taken.bind(("127.0.0.1", 0))
taken.listen()
r = run("--panel", str(taken.getsockname()[1]), image("alu"))
expect("a port in use: status 125", r.returncode == 125 and b"cannot listen on 127.0.0.1:" in r.stderr, r.stderr)
taken.close()

r = run("--panel", "0", "--panel-start", image("alu"))
url = re.search(rb"front panel at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n", r.stderr)
expect("--panel-start runs without a page and ends with the guest's status", r.returncode == 0 and url, r.stderr)
expect("no waiting for a page with --panel-start", b"starts when the page connects" not in r.stderr, r.stderr)

# Without --panel-start the board waits for its page: a second later it has
# not run one instruction, and Ctrl-C still ends it.
p = subprocess.Popen([sim, "--panel", "0", "--stats", "--max-instructions", "1000", image("endless")],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
time.sleep(1)
expect("the board waits for the page", p.poll() is None)
p.send_signal(signal.SIGINT)
out, err = p.communicate(timeout=30)
expect("SIGINT while waiting: 130, nothing run", p.returncode == 130 and b"instructions 0\n" in err, err)

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("panel options: all passed")
