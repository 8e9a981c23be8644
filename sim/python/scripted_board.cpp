/*
 * Lets a script drive one simulated machine and reports each end of a run or step as a Stop value.
 * The constructor builds the machine, then ties the UART, the display and the exception hook to
 * this object. Guest serial traffic passes through the buffers of BufferLine, so no terminal is
 * involved. Breakpoints are held both in breakpoints_ and in the machine, and the two must change
 * together. Mistakes in a script's arguments throw std::invalid_argument, while file trouble
 * throws BoardError or LoadError.
 */
#include "scripted_board.h"

#include <algorithm>
#include <cstdio>

#include "exit_status.h"
#include "isa.h"
#include "snapshot.h"

namespace boardsim::python {
namespace {

constexpr int kGeneralRegisters = 32;

// Returns the register number, or nullopt so that reg() and set_reg() can go on to try pc, hi and
// lo.
std::optional<unsigned> general_register(const std::string& name) {
  for (unsigned n = 0; n < kGeneralRegisters; ++n)
    if (name == register_name(n)) return n;
  if (name == "s8") return 30;  // the other name of fp
  return std::nullopt;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

void BufferLine::transmit(uint8_t byte) {
  output_.push_back(static_cast<char>(byte));
  // At 65536 bytes the oldest 32768 go at once, so the costly shift of the string happens once per
  // 32768 bytes rather than on each byte. The log then still holds at least the last 32768 bytes
  // sent.
  if (log_.size() >= kLogSize) log_.erase(0, kLogSize / 2);
  log_.push_back(static_cast<char>(byte));
}

// Ignores the wait flag and returns at once, since only the script can supply more bytes.
SerialLine::Rx BufferLine::receive(uint8_t& byte, bool) {
  // Consumed bytes stay in the string until all are taken. Clearing it and resetting the position
  // must go together, or pending_input() would subtract a position beyond the size.
  if (input_pos_ == input_.size()) {
    input_.clear();
    input_pos_ = 0;
    return Rx::Empty;
  }
  byte = static_cast<uint8_t>(input_[input_pos_++]);
  return Rx::Byte;
}

const char* stop_name(Stop::Kind kind) {
  switch (kind) {
    case Stop::Kind::Exit:
      return "exit";
    case Stop::Kind::Breakpoint:
      return "breakpoint";
    case Stop::Kind::Limit:
      return "limit";
    case Stop::Kind::Input:
      return "input";
    case Stop::Kind::Step:
      return "step";
    case Stop::Kind::Interrupted:
      return "interrupted";
    case Stop::Kind::Runaway:
      return "runaway";
    case Stop::Kind::LoadDelayHazard:
      return "load_delay_hazard";
  }
  return "?";
}

// Runs inside the initializer list, so a failed setup throws before machine_ is taken from setup_.
BoardSetup ScriptedBoard::checked_setup(const Options& options) {
  BoardSetup setup = set_up_board(options);
  if (!setup.error.empty()) throw LoadError(setup.error, setup.failed_file);
  return setup;
}

ScriptedBoard::ScriptedBoard(const Options& options)
    : image_path_(options.image),
      limit_(options.max_instructions),
      setup_(checked_setup(options)),
      machine_(setup_.machine.get()) {
  Devices& devices = machine_->devices();
  devices.uart.attach(&line_);
  devices.uart.stop_when_waiting = true;
  // Keeps the raw text for display_output() and feeds the same text to the model behind
  // display_lines(). The lambda holds this, so the board must stay at its address.
  devices.display.on_output = [this](std::string_view text) {
    display_.append(text);
    display_model_.feed(text);
  };
  machine_->set_exception_hook(this);
}

ScriptedBoard::~ScriptedBoard() {
  // This body runs while all members still exist. line_ is destroyed before setup_, so the UART
  // has to let go of it here.
  for (const uint32_t addr : breakpoints_) machine_->set_breakpoint(addr, false);
  machine_->set_exception_hook(nullptr);
  machine_->devices().uart.attach(nullptr);
}

// Stops only for a breakpoint exception at an address the script chose. A break instruction of the
// guest's own at any other address is delivered to the guest.
ExceptionHook::Action ScriptedBoard::on_exception(ExcCode code, uint32_t pc) {
  return code == ExcCode::Bp && breakpoints_.contains(pc) ? Action::StopBefore : Action::Deliver;
}

// Reads pc and the exit status from the CPU as it stands, so it must be called before anything
// else moves the machine. Only Exit carries a status, and only Runaway and LoadDelayHazard carry a
// detail.
Stop ScriptedBoard::stop_for(StopReason reason) const {
  const CpuState& s = machine_->cpu();
  Stop stop{Stop::Kind::Limit, s.pc, std::nullopt, {}};
  switch (reason) {
    case StopReason::Spin:
      stop.kind = Stop::Kind::Exit;
      stop.exit_status = exit_status::of_guest(s);
      break;
    case StopReason::DebugTrap:
      stop.kind = Stop::Kind::Breakpoint;
      break;
    case StopReason::Limit:
      stop.kind = Stop::Kind::Limit;
      break;
    case StopReason::WaitingForInput:
    case StopReason::InputExhausted:
      stop.kind = Stop::Kind::Input;
      break;
    case StopReason::Interrupted:
      stop.kind = Stop::Kind::Interrupted;
      break;
    case StopReason::Runaway:
      stop.kind = Stop::Kind::Runaway;
      stop.detail = machine_->stop_detail();
      break;
    case StopReason::LoadDelayHazard:
      stop.kind = Stop::Kind::LoadDelayHazard;
      stop.detail = machine_->stop_detail();
      break;
  }
  return stop;
}

Stop ScriptedBoard::run(uint64_t budget, const std::function<bool()>& between_chunks) {
  const uint64_t now = machine_->cpu().icount;
  // Saturates instead of wrapping: with the default budget and 1000 instructions done, a plain sum
  // would wrap to 999 and the run would end at once.
  uint64_t limit = budget > UINT64_MAX - now ? UINT64_MAX : now + budget;
  if (limit_) limit = std::min(limit, *limit_);
  // Comes before the breakpoint step, so a board already at its limit executes nothing more.
  if (now >= limit) return stop_for(StopReason::Limit);
  // A run that resumes at a breakpoint executes the guest's own instruction there first.
  if (breakpoints_.contains(machine_->cpu().pc)) {
    if (const std::optional<StopReason> stop = machine_->step_over_breakpoint()) return stop_for(*stop);
  }
  for (;;) {
    const uint64_t at = machine_->cpu().icount;
    // Comparing the distance left avoids overflow in at + kChunk. With 20000000 instructions to
    // go, the first chunk is 16777216 long and the second 3222784.
    const uint64_t chunk_end = limit - at > kChunk ? at + kChunk : limit;
    const StopReason reason = machine_->run(chunk_end);
    // A Limit short of the full limit only marks the end of a chunk, and the loop goes on. The
    // callback is therefore not asked after the final chunk.
    if (reason != StopReason::Limit || machine_->cpu().icount >= limit) return stop_for(reason);
    if (between_chunks && !between_chunks()) return stop_for(StopReason::Interrupted);
  }
}

Stop ScriptedBoard::step() {
  if (limit_ && machine_->cpu().icount >= *limit_) return stop_for(StopReason::Limit);
  // Uses the same call as run() does on a breakpoint, so a step from a breakpoint address makes
  // progress. An empty result means the step ended without a stop reason of its own.
  const std::optional<StopReason> stop = machine_->step_over_breakpoint();
  if (stop) return stop_for(*stop);
  return {Stop::Kind::Step, machine_->cpu().pc, std::nullopt, {}};
}

uint32_t ScriptedBoard::reg(const std::string& name) const {
  const CpuState& s = machine_->cpu();
  // Register 0 reads as 0 whatever the array holds, and set_reg() silently drops writes to it.
  if (const std::optional<unsigned> n = general_register(name)) return *n == 0 ? 0 : s.r[*n];
  if (name == "pc") return s.pc;
  if (name == "hi") return s.hi;
  if (name == "lo") return s.lo;
  if (name == "status") return s.cp0.status;
  if (name == "cause") return s.cp0.cause();
  if (name == "epc") return s.cp0.epc;
  if (name == "badvaddr") return s.cp0.badvaddr;
  throw std::invalid_argument("no register '" + name +
                              "' (ABI names such as v0, sp, ra; pc, hi, lo, status, cause, epc, badvaddr)");
}

void ScriptedBoard::set_reg(const std::string& name, uint32_t value) {
  CpuState& s = machine_->cpu();
  if (const std::optional<unsigned> n = general_register(name)) {
    if (*n != 0) s.r[*n] = value;
  } else if (name == "pc") {
    s.pc = value;
    // The new pc does not belong to the branch that was under way, so its delay slot state must go
    // too.
    s.in_delay_slot = false;
  } else if (name == "hi") {
    s.hi = value;
  } else if (name == "lo") {
    s.lo = value;
  } else {
    throw std::invalid_argument("register '" + name +
                                "' cannot be set (ABI names such as v0, sp, ra; pc, hi, lo)");
  }
}

std::vector<uint8_t> ScriptedBoard::read(uint32_t addr, uint32_t size) const {
  // The range check has to come first: only then is addr - kBase a valid offset into the host's
  // copy of RAM.
  if (!Ram::contains(addr, size))
    throw std::invalid_argument(std::to_string(size) + " bytes at " + hex(addr) + " are not all in RAM");
  const uint8_t* at = machine_->ram().host() + (addr - Ram::kBase);
  return {at, at + size};
}

void ScriptedBoard::write(uint32_t addr, std::span<const uint8_t> bytes) {
  // The length is a size_t and can exceed the whole RAM, so it is bounded before the machine gets
  // the bytes.
  if (bytes.size() > Ram::kSize || !machine_->poke_bytes(addr, bytes))
    throw std::invalid_argument(std::to_string(bytes.size()) + " bytes at " + hex(addr) +
                                " are not all in RAM");
}

std::optional<uint32_t> ScriptedBoard::symbol(const std::string& name) {
  // The table is loaded on first use and kept. After a failed load it stays empty, so the next
  // call tries the file again.
  if (!symbols_) {
    std::string error;
    symbols_ = debug::SymbolTable::from_elf_file(image_path_, error);
    if (!symbols_) throw BoardError(image_path_ + ": " + error);
  }
  const std::vector<const debug::Symbol*> found = symbols_->find_all(name);  // a global one first
  if (found.empty()) return std::nullopt;
  return found.front()->addr;
}

void ScriptedBoard::add_breakpoint(uint32_t addr) {
  if (!machine_->peek_word(addr))
    throw std::invalid_argument("no breakpoint can be set at " + hex(addr) + ": not a word in RAM");
  // Adding an address twice sets it in the machine once, so a single remove_breakpoint() is enough
  // to clear it.
  if (breakpoints_.insert(addr).second) machine_->set_breakpoint(addr, true);
}

bool ScriptedBoard::remove_breakpoint(uint32_t addr) {
  if (!breakpoints_.erase(addr)) return false;
  machine_->set_breakpoint(addr, false);
  return true;
}

void ScriptedBoard::save_state(const std::string& path) {
  const std::string why = save_state_file(*machine_, setup_.image.fingerprint, path);
  if (!why.empty()) throw BoardError(path + ": " + why);
}

}  // namespace boardsim::python
