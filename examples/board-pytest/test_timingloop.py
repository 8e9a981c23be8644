"""timingloop: the report it prints, and the symbol loop watched from a breakpoint.

    pytest -p boardsim.pytest_plugin --board-images=build/board examples/board-pytest
"""

import pytest


@pytest.fixture
def report(board):
    b = board("timingloop.elf")
    stop = b.run()
    assert (stop.reason, stop.exit_status) == ("exit", 0)
    return b.read_uart().decode("ascii").replace("\r\n", "\n")


def test_the_parameters_come_first(report):
    assert report.startswith("sigma=0.000000\n")
    assert "Random delay set to: -0.329244 symbols (18 samples)\n" in report
    assert "Simulation length: 2500 symbols (25018 samples)\n\n" in report


def test_the_first_symbol_lies_in_the_delay(report):
    assert "Symbol # 2\nI[9:18] :\n__________\nQ[14:23] :\n__________\n\n" in report


def test_the_result_matches_the_theory_lines(report):
    assert report.endswith(
        "Simulation: var: 0.000311 rad^2  loop SNR: 35.073099 dB ss error: -13.634962%\n"
        "Theory:     var: 0.000000 rad^2  loop SNR: 1223.010300 dB ss error: 2.500000%\n"
        "Done.\n")
    assert len(report) == 172400


def test_each_symbol_is_scanned_once_in_order(board):
    b = board("timingloop.elf")
    b.add_breakpoint("scan_end_of_bit")
    symbols = []
    while b.run().reason == "breakpoint":
        symbols.append(b.reg("a0"))  # its first argument: the symbol number
    assert symbols == list(range(2, 2501))
    assert b.last_stop.reason == "exit"


def test_the_run_draws_34333_random_numbers(board):
    b = board("timingloop.elf")
    b.add_breakpoint("ran1")
    draws = 0
    while b.run().reason == "breakpoint":
        draws += 1
    assert draws == 34333
