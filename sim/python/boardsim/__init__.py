"""The MIPS board simulator, driven from Python.

    import boardsim

    with boardsim.Board("build/board/phrasegen.elf") as board:
        stop = board.run()              # runs until the guest waits for a key
        assert stop.reason == "input"
        board.write_uart(b"a")
        board.run()
        print(board.read_uart().decode("latin-1"))

Board runs the simulator's own machine in this process, as fast as the
command line does; run() lets other Python threads run meanwhile. The pytest
plugin boardsim.pytest_plugin gives tests a `board` fixture.
"""

from ._core import Board, Error, Stop, __version__

__all__ = ["Board", "Error", "Stop", "__version__"]
