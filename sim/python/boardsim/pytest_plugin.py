"""pytest plugin of boardsim: a `board` fixture for tests of board programs.

Installed with the package it is registered with pytest by itself; from a
build tree, name it: `pytest -p boardsim.pytest_plugin`.

    def test_greets(board):
        b = board("hello.elf", max_instructions=10_000_000)
        assert b.run().reason == "exit"
        assert b.read_uart() == b"hello\\r\\n"

board(path, **options) makes a boardsim.Board (the options are Board's) that
is closed when the test ends. A relative path is looked up in the directory
given by --board-images (or the ini value board_images) when there is one.
When a test fails, its report shows each board's stop, counts and the end of
its UART output. Boards share nothing, so the plugin works under pytest-xdist
(`pytest -n auto`) as it does in one process.
"""

import os

import pytest

_BOARDS = pytest.StashKey[list]()
_REPORTED_UART_BYTES = 4096


def pytest_addoption(parser):
    help_text = "directory of board images: relative paths given to the board fixture are looked up there"
    parser.addoption("--board-images", metavar="DIR", help=help_text)
    parser.addini("board_images", help_text)


def _image_path(config, path):
    """A relative path from the images directory: --board-images (from the current directory) or
    board_images (from the ini file's directory)."""
    path = os.fspath(path)
    directory = config.getoption("board_images")
    if not directory and config.getini("board_images"):
        directory = os.path.join(config.inipath.parent if config.inipath else ".", config.getini("board_images"))
    return os.path.join(directory, path) if directory else path


@pytest.fixture
def board(request):
    """board(path, **options) -> boardsim.Board, released after the test."""
    from boardsim import Board

    boards = []
    request.node.stash[_BOARDS] = boards

    def make(path, **options):
        b = Board(_image_path(request.config, path), **options)
        boards.append(b)
        return b

    yield make
    for b in boards:
        b.close()


def _describe(b):
    if b.closed:
        return "(closed)"
    stop = b.last_stop
    lines = [
        f"image: {b.image}",
        f"stop: {stop!r}" if stop else "stop: (not run)",
        f"pc: 0x{b.pc:08x}  instructions: {b.instructions}  cycles: {b.cycles}  leds: 0x{b.leds:08x}",
    ]
    log = b.uart_log
    shown = log[-_REPORTED_UART_BYTES:]
    size = f"the last {len(shown)} of {len(log)} bytes" if len(shown) < len(log) else f"{len(log)} bytes"
    text = shown.decode("latin-1").replace("\r\n", "\n")
    lines += [f"UART output ({size}):", text]
    return "\n".join(lines)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    boards = item.stash.get(_BOARDS, [])
    if report.failed and boards:
        for number, b in enumerate(boards, start=1):
            name = "boardsim" if len(boards) == 1 else f"boardsim board {number}"
            report.sections.append((name, _describe(b)))
