#!/usr/bin/env python3
"""Installs the build into a temporary prefix and uses it as an outside
project would: examples/hello-board (find_package before project(), C),
examples/cxx-board (the C++ library) and a C++ program configured with the
installed toolchain file, each built and run by ctest on the installed
boardsim. Nothing may point back into the source or build tree; moved to
another folder, the SDK still builds, and GDB lists the runtime's sources."""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

from sdk_checks import expect, report

def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=600)
    return result, f"$ {' '.join(command)}\n(status {result.returncode})\n{result.stdout[-3000:]}{result.stderr[-3000:]}"


INSTALLED = [
    "bin/boardsim", "bin/usblink", "bin/board-flopbench", "bin/board-raytrace", "bin/board-wordclock",
    "bin/board-asciiballs", "bin/board-randmean", "share/man/man1/usblink.1.gz", "share/man/man1/board-raytrace.1.gz",
    "share/doc/mipsboard-sdk/copyright", "share/doc/boardsim/changelog.gz",
    "lib/mipsboard/sysroot/include/stdio.h", "lib/mipsboard/sysroot/lib/libc.a", "lib/mipsboard/sysroot/lib/libm.a",
    "lib/mipsboard/sysroot/lib/libgcc_board.a", "lib/mipsboard/sysroot/lib/libstdc++.a",
    "lib/mipsboard/sysroot/lib/libsupc++.a", "lib/mipsboard/sysroot/lib/libgcc_eh.a",
    "lib/mipsboard/sysroot/include/c++/vector", "lib/mipsboard/sysroot/include/c++/mipsel-elf/bits/c++config.h",
    "share/mipsboard/src/runtime/libsys.cpp", "share/mipsboard/src/runtime/include/devices.h",
    "lib/mipsboard/runtime/libboard_runtime.a", "lib/mipsboard/runtime/board.ld",
    "lib/mipsboard/runtime/include/devices.h", "lib/mipsboard/runtime/include/libsys.h",
    "lib/mipsboard/board_check.py",
    "lib/cmake/MipsBoard/MipsBoardConfig.cmake", "lib/cmake/MipsBoard/MipsBoardConfigVersion.cmake",
    "lib/cmake/MipsBoard/board-toolchain.cmake", "lib/cmake/MipsBoard/BoardProgram.cmake",
    "share/man/man1/boardsim.1.gz", "share/doc/mipsboard/README.md", "share/doc/mipsboard/sim/README.md",
    "share/doc/mipsboard/sim/DESIGN.md",
    "share/doc/mipsboard/examples/hello-board/CMakeLists.txt",
    "share/doc/mipsboard/examples/cxx-board/CMakeLists.txt", "lib/udev/rules.d/70-usblink.rules",
]

CXX_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(cxxcheck LANGUAGES CXX)
find_package(MipsBoard REQUIRED)
enable_testing()
board_add_program(objects SOURCES objects.cpp)
# A plain add_test of the image: CMAKE_CROSSCOMPILING_EMULATOR runs it on boardsim.
add_test(NAME objects.run COMMAND objects)
set_tests_properties(objects.run PROPERTIES PASS_REGULAR_EXPRESSION "constructed 2, area 12")
# A golden file named relative to this folder, and one that is missing.
board_add_test(NAME objects.output IMAGE objects GOLDEN objects.golden CRLF normalise)
board_add_test(NAME objects.missing_golden IMAGE objects GOLDEN missing.golden)
"""

CXX_SOURCE = """#include <stdio.h>
struct Shape {
  virtual ~Shape() = default;
  virtual int area() const = 0;
};
struct Rect : Shape {
  Rect(int w, int h) : w(w), h(h) { ++count; }
  int area() const override { return w * h; }
  int w, h;
  static int count;
};
int Rect::count = 0;
static Rect global_rect(2, 3);  // needs the static constructors to run
int main() {
  Shape* s = new Rect(3, 4);
  printf("constructed %d, area %d\\n", Rect::count, s->area());
  delete s;
  return global_rect.area() == 6 ? 0 : 1;
}
"""

MISSPELT_PROJECT = """cmake_minimum_required(VERSION 3.25)
find_package(MipsBoard REQUIRED)
project(misspelt LANGUAGES C)
board_add_program(misspelt SOURCES misspelt.c)
board_add_test(NAME misspelt.output IMAGE misspelt GOLDN expected.txt)
"""

WRONG_ORDER_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(wrongorder LANGUAGES C)
find_package(MipsBoard REQUIRED)
"""


def run_steps(what, steps):
    """Runs the commands in turn: the last result and its log, or None at the
    first that fails (recorded as a failure)."""
    for step in steps:
        result, log = run(*step)
        if not expect(f"{what}: {step[1]} succeeds", result.returncode == 0, log):
            return None, log
    return result, log


def mentions_tree(path, trees):
    with open(path, "rb") as f:
        data = f.read()
    return [t for t in trees if t.encode() in data]


def check_python_module(args, prefix, tmp):
    """The installed module imported from the prefix alone, and the installed pytest examples
    run with it on this build's board images: the package's metadata registers the plugin."""
    for path in ["boardsim/__init__.py", "boardsim/_core.pyi", "boardsim/pytest_plugin.py",
                 f"boardsim-{args.version}.dist-info/entry_points.txt"]:
        expect(f"installed {path}", os.path.isfile(os.path.join(prefix, "lib/python3/dist-packages", path)))
    env = dict(os.environ, PYTHONPATH=os.path.join(prefix, "lib/python3/dist-packages"))
    result = subprocess.run([args.python, "-c", "import boardsim; print(boardsim.__file__, boardsim.__version__)"],
                            capture_output=True, text=True, env=env, cwd=tmp, timeout=60)
    expect("installed boardsim module imports from the prefix",
           result.stdout.startswith(os.path.join(prefix, "lib/python3/dist-packages/boardsim/"))
           and result.stdout.endswith(f" {args.version}\n"), result.stdout + result.stderr)
    images = os.path.join(args.build_dir, "board")
    if os.path.isdir(images):
        result = subprocess.run([args.python, "-m", "pytest", "-q", "-p", "no:cacheprovider", f"--board-images={images}",
                                 os.path.join(prefix, "share/doc/mipsboard/examples/board-pytest")],
                                capture_output=True, text=True, env=env, cwd=tmp, timeout=600)
        expect("installed examples/board-pytest pass with the installed plugin",
               result.returncode == 0 and " passed" in result.stdout, result.stdout[-3000:] + result.stderr[-3000:])


def main():
    parser = argparse.ArgumentParser()
    for option in ["--build-dir", "--source-dir", "--cmake", "--ctest", "--generator", "--version"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--python", help="the interpreter the Python module is built for, when it is built")
    args = parser.parse_args()
    trees = [os.path.realpath(args.source_dir), os.path.realpath(args.build_dir)]

    with tempfile.TemporaryDirectory(prefix="sdk-install-") as tmp:
        prefix = os.path.join(tmp, "sdk prefix")  # a folder name may hold a space
        result, log = run(args.cmake, "--install", args.build_dir, "--prefix", prefix)
        if not expect("cmake --install succeeds", result.returncode == 0, log):
            return report()
        for path in INSTALLED:
            expect(f"installed {path}", os.path.isfile(os.path.join(prefix, path)))
        cmake_dir = os.path.join(prefix, "lib/cmake/MipsBoard")
        for name in sorted(os.listdir(cmake_dir)):
            found = mentions_tree(os.path.join(cmake_dir, name), trees)
            expect(f"installed {name} names no path of the source or build tree", not found, str(found))

        for lib in ["sysroot/lib/libc.a", "sysroot/lib/libm.a", "sysroot/lib/libgcc_board.a",
                    "sysroot/lib/libstdc++.a", "sysroot/lib/libgcc_eh.a", "runtime/libboard_runtime.a"]:
            found = mentions_tree(os.path.join(prefix, "lib/mipsboard", lib), trees)
            expect(f"installed {lib} names no path of the source or build tree", not found, str(found))

        # The installed documents' links to other documents and pictures lead to installed files.
        docs = os.path.join(prefix, "share/doc/mipsboard")
        for folder, _, names in os.walk(docs):
            for name in [n for n in names if n.endswith(".md")]:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    links = re.findall(r"\]\(([^)#]+)\)", f.read())
                for link in [l for l in links if "://" not in l]:
                    readme = os.path.relpath(os.path.join(folder, name), docs)
                    expect(f"installed {readme}: link {link} leads to an installed file",
                           os.path.isfile(os.path.join(folder, link)))

        result, log = run(os.path.join(prefix, "bin/boardsim"), "--version")
        expect("installed boardsim --version", result.stdout == f"boardsim (mipsboard) {args.version}\n", log)
        with gzip.open(os.path.join(prefix, "share/man/man1/boardsim.1.gz"), "rt") as f:
            page = f.read()
        for text in ['.TH BOARDSIM "1"', "max\\-instructions", "strict\\-load\\-delay", "\\-\\-version", "125"]:
            expect(f"manual page has {text!r}", text in page)

        if args.python:
            check_python_module(args, prefix, tmp)

        # The example as a user finds it: the installed copy, the prefix as the only hint.
        example = os.path.join(tmp, "hello-board")
        shutil.copytree(os.path.join(prefix, "share/doc/mipsboard/examples/hello-board"), example)
        build = os.path.join(tmp, "hello-build")
        steps = [
            (args.cmake, "-S", example, "-B", build, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={prefix}"),
            (args.cmake, "--build", build),
            (args.ctest, "--test-dir", build, "--output-on-failure"),
        ]
        result, log = run_steps("hello-board", steps)
        if result is None:
            return report()
        expect("hello-board: its one test passed", "100% tests passed, 0 tests failed out of 1" in result.stdout, log)
        for name in ["hello.elf", "hello.lst", "hello.map"]:
            expect(f"hello-board: {name} built", os.path.isfile(os.path.join(build, name)))
        result, log = run(sys.executable, os.path.join(prefix, "lib/mipsboard/board_check.py"),
                          "--sim", os.path.join(tmp, "no-boardsim"), "--image", os.path.join(build, "hello.elf"))
        expect("the test runner without boardsim fails with one line naming it",
               result.returncode == 1
               and result.stdout == f"FAIL: cannot run {tmp}/no-boardsim: No such file or directory\n", log)
        for name in ["CMakeCache.txt", "build.ninja", "Makefile", "CTestTestfile.cmake"]:
            path = os.path.join(build, name)
            if os.path.exists(path):
                found = mentions_tree(path, trees)
                expect(f"hello-board: {name} names no path of the source or build tree", not found, str(found))

        # The package's coverage option: the example's test run with coverage, merged into a report.
        if shutil.which("lcov") and shutil.which("genhtml"):
            covered = os.path.join(tmp, "hello-coverage")
            steps = [
                (args.cmake, "-S", example, "-B", covered, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={prefix}",
                 "-DMIPSBOARD_COVERAGE=ON"),
                (args.cmake, "--build", covered),
                (args.cmake, "--build", covered, "--target", "coverage"),
            ]
            result, log = run_steps("hello-board with coverage", steps)
            if result is not None:
                info = os.path.join(covered, "coverage", "coverage.info")
                text = open(info).read() if os.path.exists(info) else ""
                expect("hello-board: target coverage merges the test's run",
                       re.search(r"SF:.*/hello\.c\n", text) and "DA:" in text, log)
                expect("hello-board: target coverage makes the HTML report",
                       os.path.isfile(os.path.join(covered, "coverage", "html", "index.html")), log)
        else:
            print("skip the coverage target: lcov is not installed")
        check_cxx_example(args, prefix, tmp)
        check_threads_refused(args, prefix, tmp)

        # C++ with the toolchain file named on the command line, find_package after project():
        # the toolchain file is the only hint.
        cxx = os.path.join(tmp, "cxx")
        os.makedirs(cxx)
        with open(os.path.join(cxx, "CMakeLists.txt"), "w") as f:
            f.write(CXX_PROJECT)
        with open(os.path.join(cxx, "objects.cpp"), "w") as f:
            f.write(CXX_SOURCE)
        with open(os.path.join(cxx, "objects.golden"), "w") as f:
            f.write("constructed 2, area 12\n")
        cxx_build = os.path.join(tmp, "cxx-build")
        steps = [
            (args.cmake, "-S", cxx, "-B", cxx_build, "-G", args.generator,
             f"-DCMAKE_TOOLCHAIN_FILE={cmake_dir}/board-toolchain.cmake",
             "-DCMAKE_BUILD_TYPE=Release"),
            (args.cmake, "--build", cxx_build),
            (args.ctest, "--test-dir", cxx_build, "--output-on-failure", "-E", "missing"),
        ]
        result, log = run_steps("C++ program", steps)
        if result is None:
            return report()
        expect("C++ program: both tests passed", "100% tests passed, 0 tests failed out of 2" in result.stdout, log)
        result, log = run(args.ctest, "--test-dir", cxx_build, "--output-on-failure", "-R", "missing")
        expect("a missing golden file fails the test with one line naming it",
               result.returncode != 0 and "FAIL: cannot read " in result.stdout
               and "missing.golden: No such file or directory" in result.stdout
               and "Traceback" not in result.stdout, log)

        # A misspelt keyword would drop the comparison: configuring fails, naming it.
        misspelt = os.path.join(tmp, "misspelt")
        os.makedirs(misspelt)
        with open(os.path.join(misspelt, "CMakeLists.txt"), "w") as f:
            f.write(MISSPELT_PROJECT)
        with open(os.path.join(misspelt, "misspelt.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        result, log = run(args.cmake, "-S", misspelt, "-B", os.path.join(tmp, "misspelt-build"), "-G", args.generator,
                          f"-DCMAKE_PREFIX_PATH={prefix}")
        expect("a misspelt board_add_test keyword fails the configuration",
               result.returncode != 0
               and "board_add_test(misspelt.output): unknown arguments: GOLDN expected.txt" in result.stderr, log)

        # find_package after project() without the toolchain: one clear message.
        wrong = os.path.join(tmp, "wrong")
        os.makedirs(wrong)
        with open(os.path.join(wrong, "CMakeLists.txt"), "w") as f:
            f.write(WRONG_ORDER_PROJECT)
        result, log = run(args.cmake, "-S", wrong, "-B", os.path.join(tmp, "wrong-build"), "-G", args.generator,
                          f"-DMipsBoard_DIR={cmake_dir}")
        expect("find_package after project() without the toolchain fails with advice",
               result.returncode != 0 and "must come before project()" in result.stderr, log)
        moved = os.path.join(tmp, "moved sdk")
        os.rename(prefix, moved)
        check_moved_sdk(args, moved, tmp)
    return report()


def text_size(image):
    """The size of an image's .text section, in bytes."""
    sections = subprocess.run(["mipsel-linux-gnu-readelf", "-SW", image], capture_output=True, text=True).stdout
    match = re.search(r"\] \.text\s+PROGBITS\s+\S+\s+\S+\s+([0-9a-f]+)", sections)
    return int(match.group(1), 16) if match else None


def check_cxx_example(args, prefix, tmp, name="cxx"):
    """examples/cxx-board from the installed copy: its three tests (exact
    output, the uncaught exception's report and status), and the printf-only
    program's image stays small."""
    example = os.path.join(tmp, f"{name}-board")
    shutil.copytree(os.path.join(prefix, "share/doc/mipsboard/examples/cxx-board"), example)
    build = os.path.join(tmp, f"{name}-board-build")
    steps = [
        (args.cmake, "-S", example, "-B", build, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={prefix}"),
        (args.cmake, "--build", build),
        (args.ctest, "--test-dir", build, "--output-on-failure"),
    ]
    result, log = run_steps(f"cxx-board ({name})", steps)
    if result is None:
        return None
    expect(f"cxx-board ({name}): its three tests passed",
           "100% tests passed, 0 tests failed out of 3" in result.stdout, log)
    size = text_size(os.path.join(build, "lean.elf"))
    expect(f"cxx-board ({name}): the printf-only C++ image's .text is well under 256 KiB",
           size is not None and size < 192 * 1024, str(size))
    return build


def check_threads_refused(args, prefix, tmp):
    """<thread> and <mutex> stop the compile with one clear message."""
    project = os.path.join(tmp, "threads")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.25)\nfind_package(MipsBoard REQUIRED)\n"
                "project(threads LANGUAGES CXX)\n"
                "board_add_program(uses_thread SOURCES thread.cpp)\nboard_add_program(uses_mutex SOURCES mutex.cpp)\n")
    for header in ["thread", "mutex"]:
        with open(os.path.join(project, f"{header}.cpp"), "w") as f:
            f.write(f"#include <{header}>\nint main() {{ return 0; }}\n")
    build = os.path.join(tmp, "threads-build")
    result, log = run(args.cmake, "-S", project, "-B", build, "-G", args.generator, f"-DCMAKE_PREFIX_PATH={prefix}")
    if not expect("threads project configures", result.returncode == 0, log):
        return
    for header in ["thread", "mutex"]:
        result, log = run(args.cmake, "--build", build, "--target", f"uses_{header}")
        expect(f"<{header}> fails the compile with a clear message",
               result.returncode != 0 and f"<{header}> is not available on the board" in result.stdout, log)


def check_moved_sdk(args, moved, tmp):
    """The SDK moved as a whole: the C++ example builds and passes from the new
    place, and GDB, given the build's board.gdbinit, lists the source of the
    runtime's write() from the moved SDK."""
    build = check_cxx_example(args, moved, tmp, name="moved")
    if build is None or not shutil.which("gdb-multiarch"):
        return
    result, log = run("gdb-multiarch", "-nx", "-batch", "-x", os.path.join(build, "board.gdbinit"),
                      "-ex", "info line write", "-ex", "list write", os.path.join(build, "shapes.elf"))
    expect("GDB lists write() from the moved SDK's runtime sources",
           result.returncode == 0 and "libsys.cpp" in result.stdout
           and re.search(r"^\d+\s+.*write\(", result.stdout, re.M) is not None, log)


if __name__ == "__main__":
    sys.exit(main())
