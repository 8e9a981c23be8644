// The simulated board: processor, RAM and devices, driven in-process.
//
// run() executes predecoded code block by block; step() executes exactly
// one instruction through the same instruction semantics. A stop may fall
// anywhere, a delay slot included: the pending branch is part of CpuState,
// so a later run() or step() resumes exactly. Tools that need to look at
// every instruction (tracers, debugger single-step) drive step(); the block
// interpreter has no per-instruction hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "code_cache.h"
#include "cpu_state.h"
#include "devices.h"
#include "elf_loader.h"
#include "execution_counts.h"
#include "machine_state.h"
#include "memory.h"
#include "translator/translator.h"

namespace boardsim {

enum class StopReason {
  Limit,            // the instruction limit was reached
  Spin,             // the guest jumps to itself for ever: the program ended
  InputExhausted,   // the guest waits for a UART byte that will never come
  WaitingForInput,  // the guest waits for a UART byte not there yet (Uart::stop_when_waiting)
  Runaway,          // exceptions that the guest's own handler cannot resolve
  LoadDelayHazard,  // strict mode: a loaded register used by the next instruction
  Interrupted,      // request_stop()
  DebugTrap,        // the exception hook asked to stop
};

// Lets a debugger see every exception before the guest does. Called on the
// slow path only, so it costs nothing while no exception is raised.
class ExceptionHook {
 public:
  enum class Action {
    Deliver,     // the guest takes the exception as usual
    StopBefore,  // stop with the faulting instruction not executed, state untouched
    StopAfter,   // the guest takes the exception, then the run stops at the vector
  };
  virtual ~ExceptionHook() = default;
  // `pc` is the instruction that raised it (the fetch address for fetch faults).
  virtual Action on_exception(ExcCode code, uint32_t pc) = 0;
};

struct MachineConfig {
  bool real_time = false;
  uint32_t clock_hz = Clock::kDefaultHz;
  bool irq_device = false;
  bool strict_load_delay = false;
  // Translate blocks to host code where the host allows it; false runs
  // every instruction in the interpreter.
  bool host_code = true;
  // Runs of a block in the interpreter before it is translated (0: at once).
  // Measured on code that runs a few times only and on hot loops (see
  // README.md, the big-code workload of bench/vs-qemu).
  unsigned warm_up_runs = kDefaultWarmUpRuns;
  // Size of the host code space; a small one makes tests reclaim it often.
  size_t host_code_bytes = translator::CodeSpace::kDefaultSize;
  static constexpr unsigned kDefaultWarmUpRuns = 32;
};

class Machine {
 public:
  static constexpr uint32_t kExceptionVector = 0x40000180;
  // More nested exceptions than this without an rfe is a runaway.
  static constexpr unsigned kMaxNesting = 64;
  // Instructions after an exception entry that run one at a time to see
  // whether the handler returns to the interrupted code without an rfe.
  static constexpr unsigned kHandlerWatchSteps = 4096;
  static constexpr uint32_t kMultCycles = 11;  // beyond the one of every instruction
  static constexpr uint32_t kDivCycles = 34;

  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Copies the segments into RAM and resets the processor to the entry point.
  void load(const ElfImage& image);
  // Registers cleared, coprocessor 0 as at reset, pc = entry. RAM is kept.
  void reset(uint32_t entry);

  // Runs until the instruction count reaches `limit` or another stop.
  StopReason run(uint64_t limit = UINT64_MAX);
  // Executes one instruction (or takes a pending interrupt). Returns a stop
  // reason when that instruction ended the run (spin, runaway, ...).
  std::optional<StopReason> step();
  // Asks a running run() to return Interrupted; safe from a signal handler.
  void request_stop();
  // Null detaches the hook.
  void set_exception_hook(ExceptionHook* hook) { exception_hook_ = hook; }

  CpuState& cpu() { return state_; }
  const CpuState& cpu() const { return state_; }
  Ram& ram() { return ram_; }
  const Ram& ram() const { return ram_; }
  Devices& devices() { return devices_; }
  const Clock& clock() const { return clock_; }
  const MachineConfig& config() const { return config_; }

  // Debugger-style memory access: RAM only; writes keep predecoded code right.
  std::optional<uint32_t> peek_word(uint32_t addr) const;
  bool poke_bytes(uint32_t addr, std::span<const uint8_t> bytes);

  // Debugger breakpoints, kept out of RAM: the instruction at `addr` runs as
  // `break` while the guest still reads and writes its own word there.
  void set_breakpoint(uint32_t addr, bool on) { code_.set_breakpoint(addr, on); }
  // step(), executing the guest's own instruction where a breakpoint is.
  std::optional<StopReason> step_over_breakpoint();
  // Drops the predecoded and translated code of the page holding `addr`.
  void invalidate_code_at(uint32_t addr) { code_.invalidate(addr); }

  // Debugger store watches, checked by the execution paths themselves (the
  // pages they touch take the slow store path while watched): a store into
  // one of the RAM ranges stops before it is made, and run() or step()
  // return DebugTrap with store_watch_hit() naming the range. The store at
  // instruction count `skip_at` is let through (resuming from such a stop).
  struct WatchRange {
    uint32_t addr, length;
  };
  void set_store_watches(const std::vector<WatchRange>& ranges);
  void skip_store_watch_at(uint64_t icount) { watch_skip_at_ = icount; }
  // The range hit by the last store-watch stop, cleared by reading it.
  std::optional<WatchRange> take_store_watch_hit() { return std::exchange(watch_hit_, std::nullopt); }

  // A debugger's write of Status. A new value counts as the guest's own
  // Status write would: the running handler has returned. Writing back the
  // value Status holds (as a write of the whole register block does) leaves
  // the exception nesting alone, so a fault repeated at one address still
  // ends the run as a runaway.
  void debugger_write_status(uint32_t value);

  // Everything but RAM, for saved states and checkpoints. restore_state()
  // leaves RAM alone; after changing RAM wholesale call invalidate_code().
  MachineState save_state() const;
  void restore_state(const MachineState& state, bool keep_real_clock = false);
  // Drops all predecoded and translated code (RAM was changed behind its back).
  void invalidate_code();
  Clock& clock() { return clock_; }

  // Explains the last Runaway or LoadDelayHazard stop.
  const std::string& stop_detail() const { return stop_detail_; }
  uint64_t exceptions_taken() const { return exceptions_taken_; }
  // Counts how often each instruction runs (coverage); null stops counting.
  // Drops the translated code, which is made again with or without counters.
  void count_execution(ExecutionCounts* counts);

  // Blocks translated to host code so far (0 when every instruction is interpreted).
  uint64_t blocks_translated() const { return translator_.blocks_translated(); }
  // Regions of the host code space reclaimed for new blocks so far.
  uint64_t code_regions_reclaimed() const { return translator_.regions_reclaimed(); }
  // Why host code could not be placed as designed (one line), or empty: the
  // host refused executable memory, memory both writable and executable, or
  // memory in its lowest 2 GiB.
  std::string host_code_warning() const;

 private:
  enum class Exit { Event, BlockTooLong, Stepped };
  enum class MemStatus { Ok, OkAttention, AddressError, BusError };

  template <bool Step>
  Exit execute(bool export_tables = false);
  // execute(), with the counting of the last run closed on the exact state.
  template <bool Step>
  Exit execute_counted() {
    const Exit exit = execute<Step>();
    if (counts_) counts_->reconcile(state_);
    return exit;
  }

  MemStatus load_slow(uint32_t addr, unsigned size, uint32_t& value);
  MemStatus store_slow(uint32_t addr, unsigned size, uint32_t value);
  MemStatus partial_slow(uint32_t addr);
  MemStatus device_status(bool answered);
  void raise(ExcCode code, std::optional<uint32_t> badvaddr = {}, unsigned coprocessor = 0);
  void fetch_fault();
  void write_cp0(unsigned reg, uint32_t value);
  void return_from_exception();
  bool spin_confirmed(uint32_t pc) const;
  std::optional<StopReason> take_pending_stop();
  void step_one();
  void step_checked();
  // Where a member lies relative to state_ (for the translated code).
  int32_t offset_from_state(const void* member) const {
    return static_cast<int32_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&state_));
  }
  void watch_handler(bool jumped);
  // True when the store must stop before it is made (a store watch).
  bool store_watched(uint32_t addr, unsigned size, uint64_t icount);
  void mark_watched_pages(const WatchRange& w, bool watched);

  MachineConfig config_;
  Clock clock_;
  Ram ram_;
  CodeCache code_;
  Devices devices_;
  CpuState state_;

  std::atomic<uint64_t> block_stop_at_{0};
  translator::Translator translator_;
  std::atomic<bool> stop_requested_{false};
  std::optional<StopReason> pending_stop_;
  std::string stop_detail_;
  ExceptionHook* exception_hook_ = nullptr;
  ExecutionCounts* counts_ = nullptr;

  uint64_t exceptions_taken_ = 0;
  unsigned nesting_ = 0;        // exceptions since the last return, rfe or Status write
  unsigned handler_watch_ = 0;  // steps left to watch the handler for a return
  uint64_t handler_entry_icount_ = 0;
  ExcCode last_code_ = ExcCode::Int;
  uint32_t last_epc_ = 0;
  unsigned last_load_dest_ = 0;  // strict mode: register the previous instruction loaded
  std::vector<WatchRange> store_watches_;
  uint64_t watch_skip_at_ = UINT64_MAX;
  std::optional<WatchRange> watch_hit_;
};

}  // namespace boardsim
