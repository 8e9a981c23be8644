#!/usr/bin/env python3
"""Builds the Debian package with cpack into a temporary directory and checks
it with dpkg-deb: control fields and declared dependencies, the files and
where they go, and that the packaged boardsim runs once unpacked (unpacked
into the temporary directory only: this machine's own /usr is left alone)."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from sdk_checks import expect, report

def output(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=600)


# Tools the SDK drives and libraries the programs load (the latter found by dpkg-shlibdeps).
DEPENDS = ["gcc-mipsel-linux-gnu", "g++-mipsel-linux-gnu", "binutils-mipsel-linux-gnu", "cmake", "make", "python3",
           "libusb-0.1-4", "libstdc++6", "libc6"]

FILES = [
    "./usr/bin/boardsim", "./usr/bin/usblink", "./usr/bin/flopbench",
    "./usr/lib/cmake/MipsBoard/MipsBoardConfig.cmake", "./usr/lib/cmake/MipsBoard/board-toolchain.cmake",
    "./usr/lib/mipsboard/sysroot/lib/libc.a", "./usr/lib/mipsboard/sysroot/lib/libm.a",
    "./usr/lib/mipsboard/sysroot/lib/libgcc_board.a", "./usr/lib/mipsboard/runtime/libboard_runtime.a",
    "./usr/lib/mipsboard/runtime/board.ld", "./usr/lib/mipsboard/runtime/include/devices.h",
    "./usr/share/man/man1/boardsim.1.gz", "./usr/share/doc/mipsboard/README.md",
    "./usr/share/doc/mipsboard/examples/hello-board/hello.c",
    # udev's own directory on Debian 12 (pkg-config --variable=udevdir udev), outside /usr.
    "./lib/udev/rules.d/70-usblink.rules",
]
PYTHON_FILES = [
    "./usr/lib/python3/dist-packages/boardsim/__init__.py", "./usr/lib/python3/dist-packages/boardsim/pytest_plugin.py",
    "./usr/lib/python3/dist-packages/boardsim-{version}.dist-info/entry_points.txt",
]


def main():
    parser = argparse.ArgumentParser()
    for option in ["--build-dir", "--cpack", "--version"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--with-python", action="store_true", help="the Python module is built")
    args = parser.parse_args()
    if not shutil.which("dpkg-shlibdeps"):
        print("skipped: dpkg-shlibdeps (dpkg-dev) is not installed")
        return 77

    with tempfile.TemporaryDirectory(prefix="sdk-deb-") as tmp:
        built = subprocess.run([args.cpack, "-G", "DEB", "-B", tmp, "--config",
                                os.path.join(args.build_dir, "CPackConfig.cmake")],
                               capture_output=True, text=True, timeout=600)
        packages = glob.glob(os.path.join(tmp, "*.deb"))
        if not expect("cpack makes one .deb", built.returncode == 0 and len(packages) == 1,
                      built.stdout[-3000:] + built.stderr[-3000:]):
            return report()
        deb = packages[0]
        arch = output("dpkg", "--print-architecture").stdout.strip()
        expect("file name", os.path.basename(deb) == f"mipsboard_{args.version}_{arch}.deb", deb)

        fields = {}
        for name in ["Package", "Version", "Architecture", "Depends", "Maintainer", "Section"]:
            fields[name] = output("dpkg-deb", "-f", deb, name).stdout.strip()
        expect("Package", fields["Package"] == "mipsboard", fields["Package"])
        expect("Version", fields["Version"] == args.version, fields["Version"])
        expect("Architecture", fields["Architecture"] == arch, fields["Architecture"])
        expect("Maintainer", fields["Maintainer"] != "", fields["Maintainer"])
        declared = {d.strip().split(" ")[0] for d in fields["Depends"].split(",")}
        for package in DEPENDS:
            expect(f"Depends names {package}", package in declared, fields["Depends"])

        listing = output("dpkg-deb", "-c", deb).stdout.splitlines()
        entries = {line.split()[-1]: line.split()[:2] for line in listing}
        for path in FILES + ([p.format(version=args.version) for p in PYTHON_FILES] if args.with_python else []):
            expect(f"package holds {path}", path in entries)
        for path, (mode, owner) in entries.items():
            expect(f"{path} owned by root", owner == "root/root", owner)
            expect(f"{path} lies under /usr or udev's directory",
                   path.startswith(("./usr/", "./lib/udev/")) or path in ("./", "./lib/"), path)
            expect(f"{path} is not under /usr/local", not path.startswith("./usr/local"), path)
        expect("boardsim is executable", entries.get("./usr/bin/boardsim", ["", ""])[0].startswith("-rwxr-xr-x"))

        root = os.path.join(tmp, "root")
        unpacked = subprocess.run(["dpkg-deb", "-x", deb, root], capture_output=True, text=True, timeout=600)
        expect("dpkg-deb -x unpacks it", unpacked.returncode == 0, unpacked.stderr)
        boardsim = os.path.join(root, "usr/bin/boardsim")
        if expect("unpacked boardsim is in usr/bin", os.path.isfile(boardsim)):
            version = output(boardsim, "--version")
            expect("packaged boardsim runs", version.stdout == f"boardsim (mipsboard) {args.version}\n",
                   version.stdout + version.stderr)
    return report()


if __name__ == "__main__":
    sys.exit(main())
