"""The pytest plugin, in pytest runs of their own: the board fixture, the
failure report, and a suite under pytest-xdist giving what it gives serially.
The plugin is not named on these runs' command lines: the package's entry
point registers it."""

import json
import os

import pytest

REPORTED = '''
import pytest

boards = []

def test_expects_english(board):
    b = board("phrasegen.elf")
    boards.append(b)
    b.write_uart(b"a")
    b.run()
    assert b"the" in b.read_uart()

def test_the_board_was_released():
    assert boards[0].closed
'''

SUITE = '''
import hashlib, json, os, pytest

def record(request, b, stop):
    result = {"reason": stop.reason, "status": stop.exit_status, "instructions": b.instructions,
              "cycles": b.cycles, "output": hashlib.sha256(b.read_uart()).hexdigest(), "pid": os.getpid()}
    name = request.node.nodeid.replace("/", "_").replace(":", "_")
    with open(os.path.join(os.environ["RESULTS"], name), "w") as f:
        json.dump(result, f)

@pytest.mark.parametrize("keys", [b"x", b"ax", b"abx", b"aXbx", b"abcdefghijkx", b"\\r\\n\\x01x", b"abc"])
def test_phrasegen(board, request, keys):
    b = board("phrasegen.elf")
    b.write_uart(keys)
    record(request, b, b.run())

@pytest.mark.parametrize("options", [{}, {"no_host_code": True}, {"clock_mhz": 1}, {"max_instructions": 10**6}])
def test_timingloop(board, request, options):
    b = board("timingloop.elf", **options)
    record(request, b, b.run())
'''


@pytest.fixture
def images(board_image):
    return os.path.dirname(board_image("phrasegen"))


def test_a_failing_test_reports_its_boards_output_and_stop(pytester, images):
    pytester.makepyfile(REPORTED)
    result = pytester.runpytest_subprocess("--board-images=" + images)
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines([
        "*- boardsim -*",
        "image: *phrasegen.elf",
        "stop: Stop(reason='input', pc=0x*)",
        "pc: 0x* instructions: * cycles: * leds: 0x00000000",
        "UART output (* bytes):",
        "*KALAUERKONSTRUKTOMAT*",
    ])


def test_a_suite_under_xdist_gives_the_serial_results(pytester, images, tmp_path, monkeypatch):
    pytester.makepyfile(SUITE)
    results = {}
    for run, args in [("serial", []), ("xdist", ["-n", "4"])]:
        folder = tmp_path / run
        folder.mkdir()
        monkeypatch.setenv("RESULTS", str(folder))
        result = pytester.runpytest_subprocess("--board-images=" + images, *args)
        result.assert_outcomes(passed=11)
        results[run] = {f.name: json.loads(f.read_text()) for f in folder.iterdir()}
    assert len({r.pop("pid") for r in results["xdist"].values()}) > 1  # spread over workers
    assert len({r.pop("pid") for r in results["serial"].values()}) == 1
    assert results["xdist"] == results["serial"] and len(results["serial"]) == 11
