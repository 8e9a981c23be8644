#!/usr/bin/env python3
"""usblink through a real kernel USB stack: boots Debian's kernel under qemu
with the dummy host/device controller pair and gadgetfs, where board_gadget
plays the board and the statically linked usblink runs against it.

Exits 77 (skipped) with a message when qemu, busybox or the unpacked kernel
package is missing."""

import argparse
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
MODULES = {
    "usb-common": "drivers/usb/common/usb-common.ko",
    "usbcore": "drivers/usb/core/usbcore.ko",
    "udc-core": "drivers/usb/gadget/udc/udc-core.ko",
    "dummy_hcd": "drivers/usb/gadget/udc/dummy_hcd.ko",
    "gadgetfs": "drivers/usb/gadget/legacy/gadgetfs.ko",
}

BOARD_DESCRIPTOR_LINES = [
    " wTotalLength: 32", " bNumInterfaces: 1", " bConfigurationValue: 1", " iConfiguration: 0",
    " bmAttributes: 80h", " MaxPower: 50", " bInterfaceNumber: 0", " bAlternateSetting: 0",
    " bNumEndpoints: 2", " bInterfaceClass: 255", " bInterfaceSubClass: 0",
    " bInterfaceProtocol: 0", " iInterface: 0",
    " bEndpointAddress: 01h", " bmAttributes: 02h", " wMaxPacketSize: 512", " bInterval: 0",
    " bRefresh: 0", " bSynchAddress: 0",
    " bEndpointAddress: 82h", " bmAttributes: 02h", " wMaxPacketSize: 512", " bInterval: 0",
    " bRefresh: 0", " bSynchAddress: 0",
]
RATE = re.compile(r"Data rate: [0-9]+\.[0-9]{2} kbyte/s")
STEPS = ["Send command 1", RATE, "Send command 2", "Read command 2", "Received 262144 bytes", RATE,
         "Read Flash", "Received 8388608 bytes", RATE, "Close"]


def skip(message):
    print(f"SKIPPED: {message}")
    sys.exit(SKIP)


def find_kernel(root):
    boot = os.path.join(root, "boot")
    images = sorted(f for f in os.listdir(boot) if f.startswith("vmlinuz-")) if os.path.isdir(boot) else []
    if not images:
        return None, None
    version = images[-1][len("vmlinuz-"):]
    return os.path.join(boot, images[-1]), os.path.join(root, "lib", "modules", version, "kernel")


def cpio_newc(entries):
    """entries: (name, mode, data or None for a directory)."""
    out = bytearray()
    for inode, (name, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], start=1):
        data = data or b""
        encoded = name.encode() + b"\0"
        fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out += b"070701" + b"".join(b"%08X" % f for f in fields) + encoded
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def build_initramfs(path, busybox, usblink, gadget, module_dir, init_script):
    def read(p):
        with open(p, "rb") as f:
            return f.read()

    entries = [(d, 0o40755, None) for d in ("bin", "dev", "proc", "sys", "modules", "tmp")]
    entries += [("init", 0o100755, read(init_script)),
                ("bin/busybox", 0o100755, read(busybox)),
                ("bin/usblink", 0o100755, read(usblink)),
                ("bin/board_gadget", 0o100755, read(gadget))]
    for name, relative in MODULES.items():
        entries.append((f"modules/{name}.ko", 0o100644, read(os.path.join(module_dir, relative))))
    with gzip.open(path, "wb", compresslevel=1) as f:
        f.write(cpio_newc(entries))


def section(lines, start, end):
    try:
        return lines[lines.index(start) + 1:lines.index(end)]
    except ValueError:
        return None


# The firmware's screen set-up can precede the guest's first line.
TERMINAL_CONTROL = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|c)")


def check_output(lines, expected_hash):
    problems = []
    out = section(lines, "=== usblink begin", "=== usblink end")
    if out is None:
        return ["no usblink output from the guest"]
    if not out or out[0] != "bus/device idVendor/idProduct":
        problems.append("listing header missing")
    board = [i for i, line in enumerate(out) if re.fullmatch(r"\d{3}/\d{3} 04B4/7200", line)]
    if len(board) != 1:
        return problems + ["board not listed exactly once"]
    rest = out[board[0] + 1:]
    expected = BOARD_DESCRIPTOR_LINES + STEPS
    if len(rest) != len(expected) or any(
            not (e.fullmatch(a) if isinstance(e, re.Pattern) else e == a) for a, e in zip(rest, expected)):
        problems.append("descriptor or step lines differ")
    if "=== status 0" not in lines:
        problems.append("usblink did not exit 0")
    if f"=== flash {expected_hash} 8388608" not in lines:
        problems.append("flash.bin differs from the board's flash")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--kernel-root", required=True, help="unpacked linux-image package")
    parser.add_argument("--usblink", required=True)
    parser.add_argument("--gadget", required=True)
    parser.add_argument("--init", required=True)
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    parser.add_argument("--busybox", default="/bin/busybox")
    args = parser.parse_args()

    qemu = shutil.which(args.qemu)
    if qemu is None:
        skip(f"{args.qemu} not found (Debian package qemu-system-x86)")
    if not os.path.isfile(args.busybox):
        skip(f"{args.busybox} not found (Debian package busybox-static)")
    kernel, module_dir = find_kernel(args.kernel_root)
    if kernel is None or not all(os.path.isfile(os.path.join(module_dir, m)) for m in MODULES.values()):
        skip(f"no unpacked kernel package with USB gadget modules in {args.kernel_root} "
             "(see fetch_kernel.sh)")

    with tempfile.TemporaryDirectory(prefix="usblink-vm-") as work:
        image = os.path.join(work, "flash.expected")
        subprocess.run([args.gadget, "--write-image", image], check=True)
        with open(image, "rb") as f:
            expected_hash = hashlib.sha256(f.read()).hexdigest()
        initrd = os.path.join(work, "initrd.gz")
        build_initramfs(initrd, args.busybox, args.usblink, args.gadget, module_dir, args.init)
        command = [qemu, "-accel", "tcg", "-m", "512", "-nographic", "-no-reboot", "-monitor", "none",
                   "-kernel", kernel, "-initrd", initrd,
                   "-append", "console=ttyS0 quiet loglevel=1 panic=-1"]
        # A safety net against a guest that never powers off, not a time limit of the test.
        try:
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, timeout=600)
        except subprocess.TimeoutExpired as expired:
            print((expired.stdout or b"").decode(errors="replace"))
            print("FAIL: the guest did not finish")
            return 1

    console = run.stdout.decode(errors="replace")
    lines = [TERMINAL_CONTROL.sub("", line).rstrip("\r") for line in console.splitlines()]
    lines = [line[line.index("==="):] if "===" in line else line for line in lines]
    problems = check_output(lines, expected_hash)
    if problems:
        print(console)
        for problem in problems:
            print(f"FAIL: {problem}")
        return 1
    print("\n".join(section(lines, "=== usblink begin", "=== usblink end")))
    print("PASS: usblink ran against the gadget through the kernel's USB stack")
    return 0


if __name__ == "__main__":
    sys.exit(main())
