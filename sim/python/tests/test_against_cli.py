"""Board against the command line on the same images: the same output,
exit status, instruction and cycle counts, LEDs and display."""

import exit_status
import pytest
from conftest import run_cli

import boardsim

CLI_STATUS = {"input": exit_status.INPUT_EXHAUSTED, "limit": exit_status.LIMIT, "runaway": exit_status.DIAGNOSED,
              "load_delay_hazard": exit_status.DIAGNOSED}

# name, where the image is, UART input, Board options
CASES = [
    ("timingloop", "board", b"", {}),
    ("timingloop", "board", b"", {"no_host_code": True, "clock_mhz": 12.5}),
    ("phrasegen", "board", b"abx", {}),
    ("phrasegen", "board", b"abcdefghijk", {}),  # the input runs out at the eleventh sentence's key
    ("taskbench_short", "board", b"", {}),
    ("hashbench", "board", b"", {"max_instructions": 3_000_000}),
    ("cachetest", "board", b"", {"max_instructions": 2_000_000}),
    ("rt_display", "board", b"", {}),
    ("rt_irq", "board", b"", {"irq_device": True}),
    ("rt_fault_divide", "board", b"", {}),
    ("hazard", "test", b"", {"strict_load_delay": True}),
    ("runaway", "test", b"", {}),
]


def cli_args(options):
    args = []
    for key, value in options.items():
        option = "--" + key.replace("_", "-")
        args += [option] if value is True else [f"{option}={value}"]
    return args


@pytest.mark.parametrize("name, where, keys, options", CASES,
                         ids=[f"{c[0]}-{c[2].decode() or 'no input'}-{'-'.join(c[3]) or 'defaults'}"
                              for c in CASES])
def test_a_run_is_the_command_lines_run(cli, board_image, test_image, tmp_path, name, where, keys, options):
    image = (board_image if where == "board" else test_image)(name)
    expected = run_cli(cli, image, tmp_path, *cli_args(options), stdin=keys)
    with boardsim.Board(image, **options) as b:
        b.write_uart(keys)
        stop = b.run()
        status = stop.exit_status if stop.reason == "exit" else CLI_STATUS[stop.reason]
        assert (status, b.instructions, b.cycles) == (expected.status, expected.instructions, expected.cycles)
        assert b.read_uart() == expected.output
        assert (b.leds, b.display) == (expected.leds, expected.display)
        if stop.detail:
            assert stop.detail in expected.error


def test_a_state_saved_by_either_resumes_on_the_other(cli, board_image, tmp_path):
    image = board_image("timingloop")
    whole = run_cli(cli, image, tmp_path)
    half = whole.instructions // 2

    with boardsim.Board(image) as b:
        assert b.run(max_instructions=half).reason == "limit"
        first = b.read_uart()
        b.save_state(tmp_path / "python.state")
    rest = run_cli(cli, image, tmp_path, "--load-state", str(tmp_path / "python.state"))
    assert first + rest.output == whole.output
    assert (rest.status, rest.instructions, rest.cycles) == (whole.status, whole.instructions, whole.cycles)

    saved = run_cli(cli, image, tmp_path, f"--max-instructions={half}", "--save-state", str(tmp_path / "cli.state"))
    with boardsim.Board.load_state(tmp_path / "cli.state", image) as b:
        assert b.instructions == half
        stop = b.run()
        assert saved.output + b.read_uart() == whole.output
        assert (stop.exit_status, b.instructions, b.cycles) == (whole.status, whole.instructions, whole.cycles)
