// The board driven by a script instead of a terminal: UART input and output
// in buffers, runs that stop when the guest waits for input or reaches a
// breakpoint (the machine's own, kept out of RAM), registers by name,
// memory, symbols and saved states. The Python module wraps it; nothing
// here knows about Python.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board_setup.h"
#include "devices.h"
#include "display_model.h"
#include "machine.h"
#include "options.h"
#include "symbols.h"

namespace boardsim::python {

// The UART's far end: bytes written by the script wait until the guest takes
// them; what the guest sends waits until the script reads it.
class BufferLine : public SerialLine {
 public:
  static constexpr size_t kLogSize = 64 << 10;  // tail of everything sent, for failure reports

  void transmit(uint8_t byte) override;
  Rx receive(uint8_t& byte, bool wait) override;
  void give(std::span<const uint8_t> bytes) { input_.append(bytes.begin(), bytes.end()); }
  std::string take_output() { return std::exchange(output_, {}); }
  const std::string& log() const { return log_; }
  size_t pending_input() const { return input_.size() - input_pos_; }

 private:
  std::string input_, output_, log_;
  size_t input_pos_ = 0;
};

// How a run or a step ended.
struct Stop {
  enum class Kind { Exit, Breakpoint, Limit, Input, Step, Interrupted, Runaway, LoadDelayHazard };
  Kind kind;
  uint32_t pc;
  std::optional<int> exit_status;  // the guest's a0 & 0xff, when it ended
  std::string detail;              // the diagnosis of a runaway or hazard stop
};
const char* stop_name(Stop::Kind kind);

// Files that cannot be loaded or saved; the script's own mistakes (a register
// name that does not exist, an address outside RAM) are std::invalid_argument.
struct BoardError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that could not be loaded: the image, or a saved state.
struct LoadError : BoardError {
  LoadError(const std::string& message, std::string file) : BoardError(message), file(std::move(file)) {}
  std::string file;
};

class ScriptedBoard : private ExceptionHook {
 public:
  // Throws LoadError with the loader's message.
  explicit ScriptedBoard(const Options& options);
  ~ScriptedBoard() override;

  // Instructions between calls of a run's `between_chunks`.
  static constexpr uint64_t kChunk = uint64_t{1} << 24;

  // Runs until the guest ends, waits for input, hits a breakpoint, or has
  // run `budget` more instructions (or reached the board's own limit).
  // `between_chunks` (may be empty) is called every kChunk instructions; when
  // it returns false, the run stops as interrupted.
  Stop run(uint64_t budget = UINT64_MAX, const std::function<bool()>& between_chunks = {});
  Stop step();
  // Safe from any thread and from signal handlers: a running run() returns.
  void interrupt() { machine_->request_stop(); }

  void write_uart(std::span<const uint8_t> bytes) { line_.give(bytes); }
  std::string read_uart() { return line_.take_output(); }
  const std::string& uart_log() const { return line_.log(); }
  size_t pending_input() const { return line_.pending_input(); }
  const std::string& display_output() const { return display_; }
  // What the character display shows now, line by line.
  const std::vector<std::string>& display_lines() const { return display_model_.lines(); }

  uint32_t reg(const std::string& name) const;
  void set_reg(const std::string& name, uint32_t value);
  std::vector<uint8_t> read(uint32_t addr, uint32_t size) const;
  void write(uint32_t addr, std::span<const uint8_t> bytes);

  // The address of a function or data symbol of the image (a global one
  // before file-local ones of that name); nullopt when it has none.
  std::optional<uint32_t> symbol(const std::string& name);
  void add_breakpoint(uint32_t addr);
  bool remove_breakpoint(uint32_t addr);  // false when there was none
  std::vector<uint32_t> breakpoints() const { return {breakpoints_.begin(), breakpoints_.end()}; }

  void save_state(const std::string& path);

  const Machine& machine() const { return *machine_; }
  const Devices& devices() const { return machine_->devices(); }
  const std::string& image_path() const { return image_path_; }
  std::optional<uint64_t> limit() const { return limit_; }

 private:
  Action on_exception(ExcCode code, uint32_t pc) override;
  Stop stop_for(StopReason reason) const;
  static BoardSetup checked_setup(const Options& options);

  std::string image_path_;
  std::optional<uint64_t> limit_;
  BoardSetup setup_;
  Machine* machine_;
  BufferLine line_;
  std::string display_;
  panel::DisplayModel display_model_;
  std::set<uint32_t> breakpoints_;  // set in the machine
  std::optional<debug::SymbolTable> symbols_;
};

}  // namespace boardsim::python
