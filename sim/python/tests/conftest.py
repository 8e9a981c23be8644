"""Paths the tests get from CTest's environment: the command-line boardsim
(BOARDSIM_CLI), the board images (BOARDSIM_BOARD_IMAGES) and the simulator's
own test programs (BOARDSIM_TEST_IMAGES)."""

import os
import subprocess
import sys
from dataclasses import dataclass

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests"))  # exit_status

pytest_plugins = ["pytester"]


def _image_finder(variable, what):
    directory = os.path.abspath(os.environ[variable]) if os.environ.get(variable) else ""

    def image(name):
        if not os.path.isdir(directory):
            pytest.skip(f"no {what} ({variable})")
        return os.path.join(directory, name + ".elf")

    return image


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("BOARDSIM_CLI")
    if not path:
        pytest.skip("BOARDSIM_CLI is not set")
    return path


@pytest.fixture(scope="session")
def board_image():
    return _image_finder("BOARDSIM_BOARD_IMAGES", "board images")


@pytest.fixture(scope="session")
def test_image():
    return _image_finder("BOARDSIM_TEST_IMAGES", "test programs")


@dataclass
class CliRun:
    status: int
    output: bytes
    error: str
    instructions: int
    cycles: int
    leds: int
    display: bytes


def run_cli(cli, image, tmp_path, *args, stdin=b""):
    """The image on the command line with `stdin` as a file, with its counts, LEDs and display."""
    (tmp_path / "stdin").write_bytes(stdin)
    leds, display = tmp_path / "leds", tmp_path / "display"
    with open(tmp_path / "stdin", "rb") as input_file:
        r = subprocess.run([cli, "--stats", "--led-log", str(leds), "--display", str(display), *args, image],
                           stdin=input_file, capture_output=True, timeout=300)
    stats = {}
    for line in r.stderr.decode("latin-1").splitlines():
        for key in ("instructions", "cycles"):
            if line.startswith(f"boardsim: {key} "):
                stats[key] = int(line.split()[-1])
    led_lines = leds.read_text().split()
    return CliRun(r.returncode, r.stdout, r.stderr.decode("latin-1"), stats.get("instructions", -1),
                  stats.get("cycles", -1), int(led_lines[-1], 16) if led_lines else 0, display.read_bytes())
