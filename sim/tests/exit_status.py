"""boardsim's exit statuses, read from the header the simulator takes them
from (sim/core/exit_status.h), so that the tests and the simulator share one
list. Import with sim/tests on sys.path."""
import pathlib
import re

_HEADER = pathlib.Path(__file__).resolve().parent.parent / "core" / "exit_status.h"
_TEXT = _HEADER.read_text()


def _constant(name):
    """The value of k<name>: a number, or other constants and numbers added."""
    match = re.search(r"inline constexpr int k" + name + r" = ([^;]+);", _TEXT)
    if not match:
        raise ImportError(f"{_HEADER}: no exit status k{name}")
    terms = [t.strip() for t in match.group(1).split("+")]
    return sum(int(t) if t.isdigit() else _constant(t[1:]) for t in terms)


OUTPUT_FAILED = _constant("OutputFailed")
INPUT_EXHAUSTED = _constant("InputExhausted")
LIMIT = _constant("Limit")
USAGE = _constant("Usage")
DIAGNOSED = _constant("Diagnosed")
SIGNAL_BASE = _constant("SignalBase")
KILLED_BY_DEBUGGER = _constant("KilledByDebugger")
INTERRUPTED = SIGNAL_BASE + 2  # Ctrl-C: SIGINT
