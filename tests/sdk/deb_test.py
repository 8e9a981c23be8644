#!/usr/bin/env python3
"""Builds the Debian packages with cpack into a temporary directory and checks
them with dpkg-deb: each package's control fields and declared dependencies
(the simulator alone needs no cross compiler, binutils, CMake or SDK), the
files and where they go, the copyright, changelog and manual pages Debian
asks for, stripped programs with their symbols in -dbgsym packages; the
packaged boardsim runs an image on its own, and examples/cxx-board builds
and passes from the packages' contents (unpacked into the temporary
directory only: this machine's own /usr is left alone). lintian, where it is
installed, finds no errors in any package."""
import argparse
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

from sdk_checks import expect, report


def output(*command, cwd=None):
    return subprocess.run(command, capture_output=True, text=True, timeout=900, cwd=cwd)


PACKAGES = {
    "boardsim": {
        "files": ["./usr/bin/boardsim", "./usr/share/man/man1/boardsim.1.gz",
                  "./usr/share/doc/boardsim/copyright", "./usr/share/doc/boardsim/changelog.gz"],
        "depends": ["libc6", "libstdc++6"],
        "never": ["gcc-mipsel-linux-gnu", "g++-mipsel-linux-gnu", "binutils-mipsel-linux-gnu", "cmake",
                  "mipsboard-sdk"],
    },
    "mipsboard-sdk": {
        "files": ["./usr/lib/cmake/MipsBoard/MipsBoardConfig.cmake", "./usr/lib/cmake/MipsBoard/board-toolchain.cmake",
                  "./usr/lib/mipsboard/sysroot/lib/libc.a", "./usr/lib/mipsboard/sysroot/lib/libstdc++.a",
                  "./usr/lib/mipsboard/sysroot/lib/libgcc_eh.a", "./usr/lib/mipsboard/runtime/libboard_runtime.a",
                  "./usr/lib/mipsboard/runtime/board.ld", "./usr/share/mipsboard/src/runtime/libsys.cpp",
                  "./usr/share/doc/mipsboard/examples/cxx-board/shapes.cpp",
                  "./usr/share/doc/mipsboard-sdk/copyright", "./usr/share/doc/mipsboard-sdk/changelog.gz"],
        "depends": ["boardsim", "gcc-mipsel-linux-gnu", "g++-mipsel-linux-gnu", "binutils-mipsel-linux-gnu", "cmake"],
        "never": [],
    },
    "mipsboard-tools": {
        "files": ["./usr/bin/usblink", "./usr/bin/board-flopbench", "./usr/bin/board-raytrace",
                  "./usr/bin/board-wordclock", "./usr/bin/board-asciiballs", "./usr/bin/board-randmean",
                  "./usr/share/man/man1/usblink.1.gz", "./usr/share/man/man1/board-raytrace.1.gz",
                  "./lib/udev/rules.d/70-usblink.rules",
                  "./usr/share/doc/mipsboard-tools/copyright", "./usr/share/doc/mipsboard-tools/changelog.gz"],
        "depends": ["libusb-0.1-4", "libc6"],
        "never": ["cmake", "mipsboard-sdk", "gcc-mipsel-linux-gnu"],
    },
}


PYTHON_FILES = [
    "./usr/lib/python3/dist-packages/boardsim/__init__.py", "./usr/lib/python3/dist-packages/boardsim/pytest_plugin.py",
    "./usr/lib/python3/dist-packages/boardsim-{version}.dist-info/entry_points.txt",
]


def check_package(name, deb, arch, version):
    wanted = PACKAGES[name]
    fields = {f: output("dpkg-deb", "-f", deb, f).stdout.strip()
              for f in ["Package", "Version", "Architecture", "Depends", "Maintainer"]}
    expect(f"{name}: Version", fields["Version"] == version, fields["Version"])
    expect(f"{name}: Architecture", fields["Architecture"] == arch, fields["Architecture"])
    expect(f"{name}: Maintainer", "<" in fields["Maintainer"], fields["Maintainer"])
    declared = {d.strip().split(" ")[0] for d in fields["Depends"].replace("|", ",").split(",") if d.strip()}
    for package in wanted["depends"]:
        expect(f"{name}: Depends names {package}", package in declared, fields["Depends"])
    for package in wanted["never"]:
        expect(f"{name}: does not depend on {package}", package not in declared, fields["Depends"])

    listing = output("dpkg-deb", "-c", deb).stdout.splitlines()
    entries = {line.split()[-1]: line.split()[:2] for line in listing}
    for path in wanted["files"]:
        expect(f"{name}: holds {path}", path in entries)
    for path, (mode, owner) in entries.items():
        expect(f"{name}: {path} owned by root", owner == "root/root", owner)
        expect(f"{name}: {path} lies under /usr or udev's directory",
               path.startswith(("./usr/", "./lib/udev/")) or path in ("./", "./lib/"), path)
        if path.startswith("./usr/bin/") and path != "./usr/bin/":
            program = os.path.basename(path)
            expect(f"{name}: {program} has a manual page", f"./usr/share/man/man1/{program}.1.gz" in entries)
            expect(f"{name}: {program} is boardsim, usblink or board-*",
                   program in ("boardsim", "usblink") or program.startswith("board-"))
    return entries


def main():
    parser = argparse.ArgumentParser()
    for option in ["--build-dir", "--cpack", "--cmake", "--ctest", "--generator", "--version"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--with-python", action="store_true", help="the Python module is built")
    args = parser.parse_args()
    if args.with_python:
        PACKAGES["boardsim"]["files"] += [p.format(version=args.version) for p in PYTHON_FILES]
    if not shutil.which("dpkg-shlibdeps"):
        print("skipped: dpkg-shlibdeps (dpkg-dev) is not installed")
        return 77

    with tempfile.TemporaryDirectory(prefix="sdk-deb-") as tmp:
        built = output(args.cpack, "-G", "DEB", "-B", tmp, "--config",
                       os.path.join(args.build_dir, "CPackConfig.cmake"))
        arch = output("dpkg", "--print-architecture").stdout.strip()
        debs = {name: os.path.join(tmp, f"{name}_{args.version}_{arch}.deb") for name in PACKAGES}
        if not expect("cpack makes the three packages", built.returncode == 0
                      and all(os.path.isfile(d) for d in debs.values()),
                      built.stdout[-3000:] + built.stderr[-3000:] + str(os.listdir(tmp))):
            return report()
        expect("the programs' symbols are in -dbgsym packages",
               glob.glob(os.path.join(tmp, f"boardsim-dbgsym_{args.version}_*.ddeb"))
               and glob.glob(os.path.join(tmp, f"mipsboard-tools-dbgsym_{args.version}_*.ddeb")), str(os.listdir(tmp)))
        for name, deb in debs.items():
            check_package(name, deb, arch, args.version)

        root = os.path.join(tmp, "root")
        for name, deb in debs.items():
            unpacked = output("dpkg-deb", "-x", deb, root)
            expect(f"dpkg-deb -x unpacks {name}", unpacked.returncode == 0, unpacked.stderr)
        boardsim = os.path.join(root, "usr/bin/boardsim")
        version = output(boardsim, "--version")
        expect("packaged boardsim runs", version.stdout == f"boardsim (mipsboard) {args.version}\n",
               version.stdout + version.stderr)
        kind = output("file", "-b", boardsim).stdout
        expect("packaged boardsim is stripped", "not stripped" not in kind and ", stripped" in kind, kind)
        with gzip.open(os.path.join(root, "usr/share/doc/mipsboard-sdk/changelog.gz"), "rt") as f:
            first = f.readline()
        expect("the SDK's changelog names the package and version",
               first.startswith(f"mipsboard-sdk ({args.version})"), first)
        with open(os.path.join(root, "usr/share/doc/mipsboard-sdk/copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        for text in ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                     "License: newlib", "GCC-exception-3.1", "GCC RUNTIME LIBRARY EXCEPTION"]:
            expect(f"the SDK's copyright has {text!r}", text in copyright_text)

        # The C++ example from the packages' contents alone.
        prefix = os.path.join(root, "usr")
        example = os.path.join(tmp, "cxx-board")
        shutil.copytree(os.path.join(prefix, "share/doc/mipsboard/examples/cxx-board"), example)
        build = os.path.join(tmp, "cxx-board-build")
        for step in [(args.cmake, "-S", example, "-B", build, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={prefix}"),
                     (args.cmake, "--build", build), (args.ctest, "--test-dir", build, "--output-on-failure")]:
            result = output(*step)
            if not expect(f"cxx-board from the packages: {step[1]} succeeds", result.returncode == 0,
                          result.stdout[-3000:] + result.stderr[-3000:]):
                break

        if shutil.which("lintian"):
            for name, deb in debs.items():
                checked = output("lintian", "--no-tag-display-limit", deb)
                errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
                expect(f"lintian finds no errors in {name}", not errors and checked.returncode in (0, 2),
                       checked.stdout[-3000:] + checked.stderr[-1000:])
                print(f"lintian {name}:\n{checked.stdout}", end="")
        else:
            print("lintian is not installed: the packages' lintian check is skipped")
    return report()


if __name__ == "__main__":
    sys.exit(main())
