"""The Board interface: steps, registers, memory, symbols, breakpoints,
input waits, threads and signals, and the type stubs."""

import _thread
import ast
import os
import threading
import time

import pytest
from conftest import run_cli

import boardsim


def test_steps_registers_and_memory(board_image):
    with boardsim.Board(board_image("timingloop")) as b:
        entry = b.pc
        assert b.step().reason == "step" and b.instructions == 1 and b.pc == entry + 4
        for name, value in [("t0", 0x12345678), ("sp", 0x7FFF0000), ("s8", 7), ("hi", 1), ("lo", 2)]:
            b.set_reg(name, value)
            assert b.reg(name) == value
        assert b.reg("fp") == 7  # s8 and fp are one register
        b.set_reg("a0", -1)
        assert b.reg("a0") == 0xFFFFFFFF
        with pytest.raises(ValueError):
            b.set_reg("a0", 1 << 32)
        b.set_reg("zero", 5)
        assert b.reg("zero") == 0
        b.set_reg("pc", entry)
        assert b.pc == entry == b.reg("pc")

        seed = b.symbol("seed")
        assert int.from_bytes(b.read("seed", 4), "little", signed=True) == -123  # its initial value
        b.write(seed, bytearray((-7).to_bytes(4, "little", signed=True)))
        assert b.read(seed, 4) == (-7).to_bytes(4, "little", signed=True)


def test_breakpoints_stop_before_the_instruction_and_change_nothing_else(cli, board_image, tmp_path):
    image, keys = board_image("phrasegen"), b"abcx"
    expected = run_cli(cli, image, tmp_path, stdin=keys)
    with boardsim.Board(image) as b:
        plain = b.read("satz_aus", 16)
        b.add_breakpoint("satz_aus")
        assert b.breakpoints == [b.symbol("satz_aus")]
        assert b.read("satz_aus", 16) == plain  # the word at a breakpoint reads as the program's
        b.write_uart(keys)
        hits = 0
        while (stop := b.run()).reason == "breakpoint":
            assert stop.pc == b.pc == b.symbol("satz_aus")
            hits += 1
            if hits == 2:  # a step from a breakpoint runs the program's own instruction
                assert b.step().reason == "step" and b.pc == stop.pc + 4
        assert hits == 3  # one call per sentence
        assert (stop.exit_status, b.instructions, b.read_uart()) == (0, expected.instructions, expected.output)
        b.remove_breakpoint("satz_aus")
        assert b.breakpoints == [] and b.read("satz_aus", 16) == plain
        with pytest.raises(KeyError):
            b.remove_breakpoint("satz_aus")


def test_a_saved_state_holds_the_program_not_its_breakpoints(board_image, tmp_path):
    image = board_image("timingloop")
    with boardsim.Board(image) as b:
        b.add_breakpoint("scan_end_of_bit")
        assert b.run().reason == "breakpoint"
        b.save_state(tmp_path / "at_breakpoint.state")
        b.remove_breakpoint("scan_end_of_bit")
        assert b.run().reason == "exit"
        whole = b.instructions
    with boardsim.Board.load_state(tmp_path / "at_breakpoint.state", image) as resumed:
        assert resumed.run().reason == "exit" and resumed.instructions == whole


def test_a_guest_waiting_for_a_key_stops_the_run_until_one_comes(board_image):
    with boardsim.Board(board_image("phrasegen")) as b:
        assert b.run().reason == "input"
        assert b.read_uart().endswith(b"Weiter mit beliebiger Taste!\r\n")
        waited = b.instructions
        assert b.run().reason == "input" and b.instructions - waited < 100  # no key: it stops again at once
        b.write_uart(memoryview(b"a"))
        assert b.pending_input == 1
        assert b.run().reason == "input" and b.pending_input == 0
        sentence = b.read_uart()
        assert sentence.startswith(b"\r\n\r\nD") and sentence.endswith(b".")
        b.write_uart(b"x")
        stop = b.run()
        assert (stop.reason, stop.exit_status) == ("exit", 0)
        assert b.read_uart() == b"\r\n\r\n\tDas ist das Ende!" and b.read_uart() == b""
        assert b.uart_log.endswith(sentence + b"\r\n\r\n\tDas ist das Ende!")


def test_other_threads_run_while_a_board_runs(board_image):
    with boardsim.Board(board_image("hashbench")) as b:  # hashbench runs for ever
        result = {}
        runner = threading.Thread(target=lambda: result.update(stop=b.run(max_instructions=10**13)))
        runner.start()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:  # this thread runs meanwhile: the lock is released
            try:
                b.pc
            except boardsim.Error as busy:
                assert "in use by another thread" in str(busy)
                break
        b.interrupt()
        runner.join(timeout=30)
        assert not runner.is_alive() and result["stop"].reason == "interrupted"
        at = b.instructions
        assert b.run(max_instructions=1000).reason == "limit" and b.instructions == at + 1000


def test_ctrl_c_stops_a_run_with_keyboard_interrupt(board_image):
    with boardsim.Board(board_image("hashbench")) as b:
        with pytest.raises(KeyboardInterrupt):
            threading.Timer(0.2, _thread.interrupt_main).start()
            b.run()
        at = b.instructions
        assert at > 0 and b.run(max_instructions=1000).reason == "limit" and b.instructions == at + 1000


def test_the_board_limit_counts_from_the_start(board_image):
    with boardsim.Board(board_image("hashbench"), max_instructions=50_000) as b:
        assert b.run(max_instructions=20_000).reason == "limit" and b.instructions == 20_000
        assert b.run().reason == "limit" and b.instructions == 50_000
        assert b.step().reason == "limit" and b.instructions == 50_000


def test_the_stubs_name_what_the_module_has():
    stubs = ast.parse(open(os.path.join(os.path.dirname(boardsim.__file__), "_core.pyi")).read())
    classes = {node.name: node for node in stubs.body if isinstance(node, ast.ClassDef)}
    for name in ("Board", "Stop"):
        stubbed = {n.name for n in classes[name].body if isinstance(n, ast.FunctionDef)}
        actual = {a for a in dir(getattr(boardsim, name)) if not a.startswith("_")}
        assert stubbed - {"__init__", "__enter__", "__exit__"} == actual
    assert boardsim.Board.run.__doc__ and boardsim.__version__


def test_the_display_shows_what_was_sent_to_it(board_image):
    with boardsim.Board(board_image("rt_display")) as b:
        assert b.run().reason == "exit"
        assert b.display == b"a\xe4\r\n\r\x1b[2Kb\r\x1b[2K"  # the second line cleared twice
        width = len(b.display_lines[0])
        assert b.display_lines[:2] == ["a\u00e4".ljust(width), " " * width]
