"""Every way a board cannot be made or used raises an exception with the
command line's own message; none of them harms the interpreter."""

import subprocess

import exit_status
import pytest

import boardsim


def cli_error(cli, *args):
    r = subprocess.run([cli, *args], capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    assert r.returncode == exit_status.USAGE
    return r.stderr.decode().removeprefix("boardsim: ").strip()


@pytest.fixture
def files(board_image, tmp_path):
    """A good image, and broken files made from it."""
    image = board_image("timingloop")
    data = open(image, "rb").read()
    (tmp_path / "text.elf").write_text("not an image\n")
    (tmp_path / "truncated.elf").write_bytes(data[:200])
    state = tmp_path / "good.state"
    with boardsim.Board(image) as b:
        b.run(max_instructions=10_000)
        b.save_state(state)
    state_bytes = state.read_bytes()
    (tmp_path / "truncated.state").write_bytes(state_bytes[: len(state_bytes) // 2])
    damaged = bytearray(state_bytes)
    damaged[len(damaged) // 2] ^= 0x40
    (tmp_path / "damaged.state").write_bytes(bytes(damaged))
    return image, tmp_path


@pytest.mark.parametrize("image_name, state_name", [
    ("text.elf", None), ("truncated.elf", None), (".", None),
    (None, "truncated.state"), (None, "damaged.state"), ("other", "good.state"),
])
def test_a_bad_image_or_state_raises_the_loaders_message(cli, files, board_image, image_name, state_name):
    good, folder = files
    image = good if image_name is None else board_image("phrasegen") if image_name == "other" else str(folder / image_name)
    options = {"load_state": str(folder / state_name)} if state_name else {}
    args = ["--load-state", options["load_state"]] if state_name else []
    with pytest.raises(boardsim.Error) as raised:
        boardsim.Board(image, **options)
    assert str(raised.value) == cli_error(cli, *args, image)


@pytest.mark.parametrize("what", ["image", "state"])
def test_a_missing_file_raises_file_not_found_with_its_path(files, what):
    image, folder = files
    missing = str(folder / "missing")
    with pytest.raises(FileNotFoundError) as raised:
        if what == "image":
            boardsim.Board(missing)
        else:
            boardsim.Board.load_state(missing, image)
    assert raised.value.filename == missing


@pytest.mark.parametrize("options, cli_args", [
    ({"clock_mhz": 0}, ["--clock-mhz=0"]),
    ({"max_instructions": -1}, ["--max-instructions=-1"]),
    ({"strict_load_delay": "yes"}, ["--strict-load-delay=yes"]),
])
def test_bad_options_raise_value_error_with_the_command_lines_message(cli, files, options, cli_args):
    image, _ = files
    with pytest.raises(ValueError) as raised:
        boardsim.Board(image, **options)
    assert str(raised.value) + " (try 'boardsim --help')" == cli_error(cli, *cli_args, image)


def test_misuse_raises_and_leaves_the_board_usable(files):
    image, folder = files
    with pytest.raises(TypeError, match="gdb"):
        boardsim.Board(image, gdb=1234)
    b = boardsim.Board(image)
    for call, error in [
        (lambda: b.reg("r99"), ValueError),
        (lambda: b.set_reg("status", 1), ValueError),
        (lambda: b.read(0x3FFFFFFE, 4), ValueError),
        (lambda: b.write(0x7FFFFFFE, b"1234"), ValueError),
        (lambda: b.symbol("no_such_function"), KeyError),
        (lambda: b.add_breakpoint(0x10), ValueError),
        (lambda: b.remove_breakpoint("main"), KeyError),
        (lambda: b.save_state(folder / "no" / "such" / "dir"), boardsim.Error),
        (lambda: b.write_uart("text, not bytes"), TypeError),
        (lambda: b.write_uart(5), TypeError),
    ]:
        with pytest.raises(error):
            call()
    assert b.run().reason == "exit"
    b.close()
    with pytest.raises(boardsim.Error, match="closed"):
        b.run()
    assert b.closed and "closed" in repr(b)
