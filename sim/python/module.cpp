// The Python module boardsim._core: ScriptedBoard as boardsim.Board.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "options.h"
#include "scripted_board.h"

namespace py = pybind11;

namespace boardsim::python {
namespace {

// The command line's options a board takes, as keyword arguments: clock_mhz=12.5
// is --clock-mhz=12.5, strict_load_delay=True is --strict-load-delay.
constexpr const char* kBoardOptions[] = {"clock_mhz",    "real_time",  "strict_load_delay",
                                         "no_host_code", "irq_device", "max_instructions",
                                         "load_state"};

std::string command_line_option(const std::string& keyword) {
  std::string option = "--" + keyword;
  for (char& c : option)
    if (c == '_') c = '-';
  return option;
}

// Turns the keywords into a command line and runs the program's own parser on it, so both accept
// the same values. Board("a.elf", clock_mhz=12.5, real_time=True, irq_device=None) becomes:
// boardsim --clock-mhz=12.5 --real-time -- a.elf.
Options board_options(const py::object& path, const py::kwargs& keywords) {
  const py::module_ os = py::module_::import("os");
  std::vector<std::string> args = {"boardsim"};
  for (const auto& [key, value] : keywords) {
    const std::string name = py::str(key);
    // Checked before the parser sees anything, so a misspelt keyword raises TypeError, as it does
    // for a Python function, and not the parser's ValueError.
    if (std::find(std::begin(kBoardOptions), std::end(kBoardOptions), name) == std::end(kBoardOptions))
      throw py::type_error("Board() got an unexpected keyword argument '" + name + "'");
    // None and False leave the option out. The comparison is by identity, not equality: 0 == False
    // and 1 == True in Python, yet max_instructions=1 must become --max-instructions=1 and not a
    // bare flag.
    if (value.is_none() || value.is(py::bool_(false))) continue;
    if (value.is(py::bool_(true))) {
      args.push_back(command_line_option(name));
    } else {
      // Path objects, as load_state may be given, are turned into text by os.fspath; strings and
      // numbers by str().
      const py::object text = py::isinstance<py::str>(value) || !py::hasattr(value, "__fspath__")
                                  ? py::str(value)
                                  : os.attr("fspath")(value);
      args.push_back(command_line_option(name) + "=" + py::str(text).cast<std::string>());
    }
  }
  // Ends the options, so an image whose name starts with a dash is still taken as the path.
  args.push_back("--");
  args.push_back(os.attr("fspath")(path).cast<std::string>());
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // outlive the parse.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ParseResult parsed = parse_options(static_cast<int>(argv.size()), argv.data());
  if (!parsed.error.empty()) throw py::value_error(parsed.error);
  return parsed.options;
}

// A Board may be used from several threads, one call at a time: a call while
// another one runs is refused instead of racing it.
class PyBoard {
 public:
  // The options are parsed first, so a bad keyword or value raises before the board is built.
  PyBoard(const py::object& path, const py::kwargs& keywords)
      : board_(std::make_unique<ScriptedBoard>(board_options(path, keywords))) {}

  // Holds the board for one call. It is no recursive lock: a second Use on the same board is
  // refused even in the same thread, so a method that has one must pass on the ScriptedBoard and
  // not call another method that takes its own.
  class Use {
   public:
    explicit Use(PyBoard& b) : b_(b) {
      if (!b_.board_) throw BoardError("the board is closed");
      // exchange() tests and sets in one step, so of two threads just one gets in. When it throws,
      // the constructor has not finished and the destructor does not run, which leaves the flag
      // set for the thread that owns it.
      if (b_.busy_.exchange(true)) throw BoardError("the board is in use by another thread");
    }
    ~Use() { b_.busy_ = false; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ScriptedBoard* operator->() const { return b_.board_.get(); }
    ScriptedBoard& operator*() const { return *b_.board_; }

   private:
    PyBoard& b_;
  };

  // Gives up the GIL while the guest runs, so other Python threads can go on; the Use keeps them
  // from touching the board meanwhile. Without a limit the count is UINT64_MAX.
  Stop run(std::optional<uint64_t> max_instructions) {
    Use board(*this);
    bool signalled = false;
    Stop stop;
    {
      py::gil_scoped_release release;
      // The board calls this back during the run. It needs the GIL again to ask Python for
      // signals, and returning false ends the run.
      stop = board->run(max_instructions.value_or(UINT64_MAX), [&signalled] {
        py::gil_scoped_acquire acquire;
        signalled = PyErr_CheckSignals() != 0;  // a KeyboardInterrupt, say, is now pending
        return !signalled;
      });
    }
    // Must come after the inner block, where the GIL is held again: error_already_set takes over
    // the exception that the signal handler left pending. last_stop_ then keeps the Stop of the
    // call before.
    if (signalled) throw py::error_already_set();
    last_stop_ = stop;
    return stop;
  }

  Stop step() {
    // The temporary Use lasts to the end of this statement, so the board is held during the step
    // and until its result is stored. Unlike run(), this keeps the GIL.
    last_stop_ = Use(*this)->step();
    return *last_stop_;
  }
  // Read from Python without a Use, so it is available during a run, when it still shows the
  // previous Stop, and after close().
  std::optional<Stop> last_stop_;

  // Takes no Use, because the run it is meant to stop holds one and a second would be refused. On
  // a closed board it does nothing.
  void interrupt() {
    if (ScriptedBoard* b = board_.get()) b->interrupt();
  }

  // Closing twice is harmless, but closing during another thread's run raises an error and leaves
  // the board open. The Use outlives the reset; its destructor touches just busy_, which belongs
  // to the PyBoard.
  void close() {
    if (!board_) return;
    Use board(*this);
    board_.reset();
  }
  bool closed() const { return !board_; }

  // An address, or the name of a symbol of the image.
  static uint32_t address(ScriptedBoard& board, const py::object& where) {
    // A string is looked up as a symbol even if it looks like a number: "0x40000000" is a name
    // here. Anything else must convert to an unsigned 32-bit integer.
    if (py::isinstance<py::str>(where)) return symbol(board, where.cast<std::string>());
    return where.cast<uint32_t>();
  }
  static uint32_t symbol(ScriptedBoard& board, const std::string& name) {
    if (const std::optional<uint32_t> addr = board.symbol(name)) return *addr;
    throw py::key_error("no symbol '" + name + "' in " + board.image_path());
  }

  // Null once the board is closed; this is what closed() and Use test.
  std::unique_ptr<ScriptedBoard> board_;
  std::atomic<bool> busy_{false};
};

// Needed because pybind11 turns a std::string into a Python str by decoding UTF-8, which fails on
// guest output such as a lone 0xfc.
py::bytes to_bytes(const std::string& s) { return py::bytes(s); }

// The bytes of a bytes-like object (bytes, bytearray, memoryview of bytes).
std::span<const uint8_t> byte_view(const py::buffer& data) {
  const py::buffer_info info = data.request();
  // These conditions make the data one contiguous run, which a pointer and a length can describe.
  // memoryview(b"abcd")[::2] has a stride of 2 and is refused.
  if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1)
    throw py::type_error("a bytes-like object of single bytes is needed");
  return {static_cast<const uint8_t*>(info.ptr), static_cast<size_t>(info.size)};
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Shows the optional parts just when they are set, for example Stop(reason='exit', exit_status=3,
// pc=0x40000100). The detail goes through Python's repr so that quotes in it are escaped.
std::string stop_repr(const Stop& s) {
  std::string text = "Stop(reason='" + std::string(stop_name(s.kind)) + "'";
  if (s.exit_status) text += ", exit_status=" + std::to_string(*s.exit_status);
  text += ", pc=" + hex(s.pc);
  if (!s.detail.empty()) text += ", detail=" + py::repr(py::str(s.detail)).cast<std::string>();
  return text + ")";
}

// A file that cannot be read at all raises the operating system's error
// (FileNotFoundError, PermissionError) with its path; false for others.
bool raise_os_error(const std::string& file) {
  // Nothing may come between access() and the next line, which reads the errno it left. Python
  // picks the subclass from that number: ENOENT gives FileNotFoundError. A readable file returns
  // false, and the caller then reports the load error's own message.
  if (file.empty() || ::access(file.c_str(), R_OK) == 0) return false;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, file.c_str());
  return true;
}

}  // namespace
}  // namespace boardsim::python

PYBIND11_MODULE(_core, m) {
  using namespace boardsim::python;
  m.doc() = "The MIPS board simulator, driven from Python.";
  m.attr("__version__") = MIPSBOARD_VERSION;

  // Static because the translator below captures nothing and uses it long after this function has
  // returned.
  static py::exception<BoardError> error(m, "Error");
  // Makes tracebacks show boardsim.Error instead of the inner module's name.
  error.attr("__module__") = "boardsim";
  error.doc() =
      "A board image or saved state that cannot be loaded, a state that cannot be saved, or a closed board.";
  // Rethrows the exception to find its type. One that matches neither handler leaves the lambda,
  // and pybind11 passes it to the next translator.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LoadError& e) {
      if (!raise_os_error(e.file)) PyErr_SetString(error.ptr(), e.what());
    } catch (const BoardError& e) {
      PyErr_SetString(error.ptr(), e.what());
    }
  });

  // Registered before Board, so that the signatures in Board's docstrings can name this type.
  py::class_<Stop> stop(m, "Stop", "How a run or a step ended.");
  stop.def_property_readonly(
          "reason", [](const Stop& s) { return stop_name(s.kind); },
          "'exit', 'breakpoint', 'limit', 'input' (the guest waits for UART input that is not there), "
          "'step' (a step that ended normally), 'interrupted', 'runaway' or 'load_delay_hazard'.")
      .def_readonly(
          "exit_status", &Stop::exit_status,
          "The guest's exit status (its a0 & 0xff, the value main returned) when it ended, else None.")
      .def_readonly("pc", &Stop::pc, "The address of the next instruction.")
      .def_readonly("detail", &Stop::detail, "The diagnosis of a 'runaway' or 'load_delay_hazard' stop.")
      .def("__repr__", &stop_repr);

  py::class_<PyBoard> board(m, "Board", R"(A simulated board with an image loaded.

Board(path, **options) loads the board image at `path`. The options are the
command line's, as keyword arguments: clock_mhz (virtual clock, default 25),
real_time, strict_load_delay, no_host_code (interpret every instruction),
irq_device, max_instructions (a limit on the whole run, counted from the
start) and load_state (resume a state saved from the same image).

A board is released by close(), at the end of a `with` block, or when it is
garbage collected.)");
  board.def(py::init<const py::object&, const py::kwargs&>(), py::arg("path"))
      .def_static(
          "load_state",
          [](const py::object& state, const py::object& image, py::kwargs keywords) {
            // The same as Board(image, load_state=path), with the state given first. Assigning the
            // key replaces a load_state that was also passed as an option.
            keywords["load_state"] = state;
            return std::make_unique<PyBoard>(image, keywords);
          },
          py::arg("path"), py::arg("image"),
          "Board.load_state(path, image, **options): a board resumed from the state saved at `path`; "
          "`image` must be the image the saved run started from.")
      .def("run", &PyBoard::run, py::arg("max_instructions") = py::none(),
           R"(Runs until the guest ends ('exit'), waits for UART input that is not there
('input'), reaches a breakpoint ('breakpoint'), or has executed
max_instructions more instructions or reached the board's limit ('limit').
Returns a Stop. Other threads run meanwhile; Ctrl-C stops the run with
KeyboardInterrupt, and interrupt() from another thread with 'interrupted'.)")
      .def("step", &PyBoard::step,
           "Executes one instruction; returns a Stop whose reason is 'step', or why the instruction ended "
           "the run.")
      .def_readonly("last_stop", &PyBoard::last_stop_,
                    "The Stop of the last run() or step(), None before the first.")
      .def("interrupt", &PyBoard::interrupt,
           "Makes the run in progress (from another thread), or else the next one, stop with 'interrupted'.")
      .def(
          "write_uart",
          [](PyBoard& b, const py::buffer& data) { PyBoard::Use(b)->write_uart(byte_view(data)); },
          py::arg("data"), "Queues bytes for the guest to receive on the UART.")
      .def(
          "read_uart", [](PyBoard& b) { return to_bytes(PyBoard::Use(b)->read_uart()); },
          "The bytes the guest sent on the UART since the last read_uart().")
      .def_property_readonly(
          "uart_log", [](PyBoard& b) { return to_bytes(PyBoard::Use(b)->uart_log()); },
          "The last 32 to 64 KiB of everything the guest sent on the UART, read or not.")
      .def_property_readonly(
          "pending_input", [](PyBoard& b) { return PyBoard::Use(b)->pending_input(); },
          "How many bytes given by write_uart() the guest has not taken yet.")
      .def(
          "reg", [](PyBoard& b, const std::string& name) { return PyBoard::Use(b)->reg(name); },
          py::arg("name"),
          "A register by its ABI name ('v0', 'sp', 'ra', ...) or 'pc', 'hi', 'lo', 'status', 'cause', 'epc', "
          "'badvaddr'.")
      .def(
          "set_reg",
          [](PyBoard& b, const std::string& name, int64_t value) {
            // The range joins signed and unsigned 32-bit values, so -1 and 4294967295 both store
            // 0xffffffff. The check comes before the cast, which would silently drop the upper
            // bits.
            if (value < INT32_MIN || value > UINT32_MAX)
              throw py::value_error(std::to_string(value) + " does not fit a 32-bit register");
            PyBoard::Use(b)->set_reg(name, static_cast<uint32_t>(value));
          },
          py::arg("name"), py::arg("value"),
          "Sets a general register by its ABI name, or 'pc', 'hi' or 'lo'; a negative value is stored in "
          "two's "
          "complement.")
      .def_property_readonly(
          "pc", [](PyBoard& b) { return PyBoard::Use(b)->machine().cpu().pc; },
          "The address of the next instruction.")
      .def(
          "read",
          [](PyBoard& b, const py::object& where, uint32_t size) {
            // A named Use, so one hold covers both the symbol lookup and the access. The methods
            // below that take an address do the same.
            PyBoard::Use board(b);
            const std::vector<uint8_t> bytes = board->read(PyBoard::address(*board, where), size);
            // Built from pointer and length, so zero bytes in memory do not end the result early.
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("addr"), py::arg("size"), "`size` bytes of RAM at an address or a symbol's address.")
      .def(
          "write",
          [](PyBoard& b, const py::object& where, const py::buffer& data) {
            PyBoard::Use board(b);
            board->write(PyBoard::address(*board, where), byte_view(data));
          },
          py::arg("addr"), py::arg("data"), "Writes bytes into RAM at an address or a symbol's address.")
      .def(
          "symbol",
          [](PyBoard& b, const std::string& name) { return PyBoard::symbol(*PyBoard::Use(b), name); },
          py::arg("name"),
          "The address of a function or data symbol of the image; KeyError when there is none.")
      .def(
          "add_breakpoint",
          [](PyBoard& b, const py::object& where) {
            PyBoard::Use board(b);
            board->add_breakpoint(PyBoard::address(*board, where));
          },
          py::arg("addr_or_symbol"),
          "Stops runs before the instruction at an address or a function's address.")
      .def(
          "remove_breakpoint",
          [](PyBoard& b, const py::object& where) {
            PyBoard::Use board(b);
            const uint32_t addr = PyBoard::address(*board, where);
            // Reports the resolved address, even when the caller gave a symbol's name.
            if (!board->remove_breakpoint(addr)) throw py::key_error("no breakpoint at " + hex(addr));
          },
          py::arg("addr_or_symbol"), "Removes a breakpoint; KeyError when there is none there.")
      .def_property_readonly(
          "breakpoints", [](PyBoard& b) { return PyBoard::Use(b)->breakpoints(); },
          "The breakpoints' addresses.")
      .def_property_readonly(
          "instructions", [](PyBoard& b) { return PyBoard::Use(b)->machine().cpu().icount; },
          "Instructions executed since the start (a resumed state's included).")
      .def_property_readonly(
          "cycles", [](PyBoard& b) { return PyBoard::Use(b)->machine().cpu().cycles(); },
          "Cycles of the virtual clock since the start.")
      .def_property_readonly(
          "virtual_time",
          [](PyBoard& b) {
            const boardsim::Machine& m = PyBoard::Use(b)->machine();
            // The clock counts in microseconds: 1500000 becomes 1.5.
            return static_cast<double>(m.clock().micros(m.cpu().cycles())) / 1e6;
          },
          "Seconds on the board's clock since the start.")
      .def_property_readonly(
          "leds", [](PyBoard& b) { return PyBoard::Use(b)->devices().led.value(); },
          "The LED port's 32-bit value.")
      .def_property_readonly(
          "gpio", [](PyBoard& b) { return PyBoard::Use(b)->devices().gpio.value(); },
          "The GPIO port's 32-bit value.")
      .def_property_readonly(
          "display", [](PyBoard& b) { return to_bytes(PyBoard::Use(b)->display_output()); },
          "Everything sent to the character display; a clear-line command is the bytes CR ESC [2K.")
      .def_property_readonly(
          "display_lines",
          [](PyBoard& b) {
            // Latin-1 maps each byte to the character of the same number, so 0xfc becomes U+00FC
            // and the decoding cannot fail, whatever the guest wrote.
            py::list lines;
            for (const std::string& line : PyBoard::Use(b)->display_lines())
              lines.append(py::bytes(line).attr("decode")("latin-1"));
            return lines;
          },
          "What the character display shows now: its lines, each padded with blanks to the display's width.")
      .def_property_readonly(
          "image", [](PyBoard& b) { return PyBoard::Use(b)->image_path(); }, "The image's path.")
      .def(
          "save_state",
          [](PyBoard& b, const py::object& path) {
            // os.fspath accepts a string or a path object and raises TypeError for other types,
            // such as a number.
            PyBoard::Use(b)->save_state(py::module_::import("os").attr("fspath")(path).cast<std::string>());
          },
          py::arg("path"),
          "Writes the whole machine to a file that Board.load_state() resumes (so does the command line's "
          "--load-state).")
      .def("close", &PyBoard::close, "Releases the board; it cannot be used afterwards.")
      .def_property_readonly("closed", &PyBoard::closed, "Whether close() was called.")
      .def(
          "__enter__", [](PyBoard& b) -> PyBoard& { return b; }, py::return_value_policy::reference)
      .def("__exit__", [](PyBoard& b, const py::args&) { b.close(); })
      .def("__repr__", [](PyBoard& b) {
        // Answered without a Use, which would throw on a closed board. For an open one, repr()
        // during another thread's run raises the "in use" error.
        if (b.closed()) return std::string("<boardsim.Board (closed)>");
        PyBoard::Use board(b);
        // The longest text is 49 characters, with 8 hex digits and a 20-digit count, so it fits.
        // The path is added outside the buffer because its length has no such bound.
        char text[64];
        std::snprintf(text, sizeof text, " pc=0x%08x instructions=%llu>", board->machine().cpu().pc,
                      static_cast<unsigned long long>(board->machine().cpu().icount));
        return "<boardsim.Board " + board->image_path() + text;
      });
  // Both types then present themselves as boardsim.Stop and boardsim.Board, the names under which
  // users import them.
  for (const py::handle type : {py::handle(stop), py::handle(board)}) type.attr("__module__") = "boardsim";
}
