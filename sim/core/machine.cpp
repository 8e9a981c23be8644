/*
 * Runs the simulated CPU and handles what its instruction executor hands off: exceptions, device
 * accesses, code changes and stops. run() and step() drive the executor, and raise() redirects the
 * CPU state to the exception vector. Anything that should halt the guest records a reason in
 * pending_stop_, which the driver collects before going on. The slow memory paths choose between
 * RAM and devices, and stores to code pages drop the predecoded code first.
 */
#include "machine.h"

#include <cstdio>

namespace boardsim {

// Members are built in the order the class declares them, not the order of this list. code_ takes
// ram_, and translator_ calls into code_ while being built, so each must be declared after what it
// uses.
Machine::Machine(const MachineConfig& config)
    : config_(config),
      clock_(config.real_time, config.clock_hz),
      code_(ram_),
      devices_(clock_),
      translator_({config.host_code && code_.code_flags_low(), config.warm_up_runs, config.host_code_bytes},
                  state_, ram_.host(), code_.code_flags(), offset_from_state(&block_stop_at_),
                  offset_from_state(&stop_requested_)) {
  // The translator receives the offsets of both atomics from state_, so they must be as large as
  // the plain values, with no room for a lock.
  static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t) && sizeof(std::atomic<bool>) == 1);
  devices_.enable_irq_device(config.irq_device);
  if (translator_.available()) code_.set_translator(&translator_);
  execute<false>(/*export_tables=*/true);
  reset(Ram::kBase);
}

// Detaches the translator while both members still exist, so that code_ is not left pointing at a
// destroyed one.
Machine::~Machine() { code_.set_translator(nullptr); }

// An empty result means there is nothing to report. The page-flag test comes first because without
// low flags the translator is created disabled, whatever its placement says.
std::string Machine::host_code_warning() const {
#if defined(__x86_64__)
  using Placement = translator::CodeSpace::Placement;
  if (!config_.host_code) return {};
  if (!code_.code_flags_low())
    return "the host gives no memory in its lowest 2 GiB for the code-page flags: every instruction is "
           "interpreted";
  if (translator_.placement() == Placement::Refused)
    return "the host refuses executable memory: every instruction is interpreted";
  if (translator_.placement() == Placement::TwoViews)
    return "the host refuses memory both writable and executable: host code is written in one mapping "
           "and run from a second, executable one";
#endif
  return {};
}

// Bytes beyond the file data are zeroed up to memsz: 0x300 bytes with a memsz of 0x500 clears
// 0x200 bytes from vaddr + 0x300. Predecoded code is dropped after the writes, since it may
// describe the old contents.
void Machine::load(const ElfImage& image) {
  for (const ElfSegment& seg : image.segments) {
    ram_.write_bytes(seg.vaddr, seg.bytes);
    ram_.fill_zero(seg.vaddr + static_cast<uint32_t>(seg.bytes.size()),
                   seg.memsz - static_cast<uint32_t>(seg.bytes.size()));
  }
  code_.invalidate_all();
  reset(image.entry);
}

// The devices are not reset, so their interrupt lines are sampled again into the fresh state. A
// request_stop() not yet consumed also survives.
void Machine::reset(uint32_t entry) {
  const uint64_t icount = state_.icount, extra = state_.extra_cycles;
  state_ = CpuState{};
  state_.icount = icount;  // time keeps running across a reset
  state_.extra_cycles = extra;
  state_.pc = entry;
  state_.cp0.hw_lines = devices_.irq_lines();
  pending_stop_.reset();
  nesting_ = 0;
  handler_watch_ = 0;
  last_load_dest_ = 0;
}

// The old counts must be folded in before counts_ moves to the new target.
void Machine::count_execution(ExecutionCounts* counts) {
  invalidate_code();  // folds the counts of the blocks translated so far
  counts_ = counts;
  translator_.count_execution(counts);
}

// run() stores its limit before it checks the flag. In the opposite order it could miss the flag
// and then overwrite this zero with the limit.
void Machine::request_stop() {
  stop_requested_.store(true, std::memory_order_relaxed);
  block_stop_at_.store(0, std::memory_order_relaxed);
}

// A recorded stop takes precedence, and the short-circuit then leaves an outside request set for
// the next call.
std::optional<StopReason> Machine::take_pending_stop() {
  std::optional<StopReason> stop = pending_stop_;
  pending_stop_.reset();
  if (!stop && stop_requested_.exchange(false, std::memory_order_relaxed)) stop = StopReason::Interrupted;
  return stop;
}

// The limit is an absolute instruction count: with icount at 1000, running 50 more takes a limit
// of 1050. A pending stop is reported ahead of the limit.
StopReason Machine::run(uint64_t limit) {
  for (;;) {
    block_stop_at_.store(limit, std::memory_order_relaxed);
    if (auto stop = take_pending_stop()) return *stop;
    if (state_.icount >= limit) return StopReason::Limit;
    // The hazard check and the handler watch both look at each instruction, so whole blocks cannot
    // be run while either is active.
    if (config_.strict_load_delay || handler_watch_ > 0) {
      step_one();
      continue;
    }
    // raise() only changes state. Going round the loop again lets a stop set by the exception hook
    // take effect before the handler's first instruction.
    if (state_.cp0.interrupt_pending()) {
      raise(ExcCode::Int);
      continue;
    }
    // A block that would pass the limit runs one instruction at a time.
    if (execute_counted<false>() == Exit::BlockTooLong && state_.icount < limit) execute_counted<true>();
  }
}

// Does not consume a request_stop(); that stays for the next run().
std::optional<StopReason> Machine::step() {
  step_one();
  std::optional<StopReason> stop = pending_stop_;
  pending_stop_.reset();
  return stop;
}

// Swaps in a freshly predecoded entry for one step and then puts the saved one back. If an
// interrupt is pending, the step delivers that instead of the instruction, and the entry is still
// restored.
std::optional<StopReason> Machine::step_over_breakpoint() {
  const uint32_t pc = state_.pc;
  Decoded* const d = code_.has_breakpoint(pc) ? code_.lookup(pc) : nullptr;
  if (!d) return step();
  // One step runs the entry through the step handlers, which take the
  // instruction from its kind: the entry is the guest's own for that step.
  const Decoded saved = *d;
  *d = predecode(ram_.read32(pc), pc);
  d->handler = saved.handler;
  d->host = saved.host;
  d->blocklen = saved.blocklen;
  const std::optional<StopReason> stop = step();
  if (code_.lookup(pc) == d) *d = saved;  // unless the step rewrote the page
  return stop;
}

void Machine::step_one() {
  // Read before the step, because executing changes in_delay_slot.
  const bool jumped = state_.in_delay_slot;  // this step completes a jump
  if (config_.strict_load_delay) step_checked();
  else if (state_.cp0.interrupt_pending()) raise(ExcCode::Int);
  else execute_counted<true>();
  if (handler_watch_ > 0) watch_handler(jumped);
}

// A handler that jumps back to the interrupted code (EPC, EPC + 4, or past a
// branch at EPC) has resolved its exception, with or without an rfe: the
// exceptions that follow are not nested in it.
void Machine::watch_handler(bool jumped) {
  --handler_watch_;
  const CpuState& s = state_;
  // The unsigned difference accepts only EPC to EPC + 8. A pc 4 below EPC wraps to 0xFFFFFFFC and
  // fails. The icount test requires progress since raise() recorded the entry.
  if (jumped && !s.in_delay_slot && s.icount > handler_entry_icount_ && s.pc - last_epc_ <= 8) {
    nesting_ = 0;
    handler_watch_ = 0;
  }
}

void Machine::step_checked() {
  if (state_.cp0.interrupt_pending()) {
    raise(ExcCode::Int);
    return;
  }
  const uint32_t pc = state_.pc;
  // Empty for a misaligned pc or one outside RAM. The hazard check is then skipped and the
  // executor deals with the fetch.
  const std::optional<uint32_t> word = peek_word(pc);
  Instruction in{};
  if (word && !(pc & 3)) {
    in = decode(*word);
    // An unaligned load half may merge into the register the load before it
    // loads: the R3000 forwards that value, so lwl/lwr pairs are no hazard.
    const bool merges = op_info(in.op).has_any(kLeft | kRight) && op_info(in.op).has(kLoad);
    const RegisterBits reads = register_effect(in).reads & ~(merges ? register_bit(in.rt) : 0);
    // Register 0 has no bit, so a last_load_dest_ of 0 means no load is outstanding. After a load
    // of v0 the mask is 0x4; an addu reading v0 and a0 has reads 0x14, and the overlap stops
    // before the instruction executes.
    if (reads & register_bit(last_load_dest_)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "load-delay hazard at 0x%08x (%s): %s is used in the slot after the load", pc,
                    disassemble(*word, pc).c_str(), register_name(last_load_dest_));
      stop_detail_ = text;
      pending_stop_ = StopReason::LoadDelayHazard;
      return;
    }
  }
  const uint64_t exceptions = exceptions_taken_;
  execute_counted<true>();
  last_load_dest_ = 0;
  // A load that raised an exception delivered no value, so it leaves no hazard behind.
  if (word && exceptions == exceptions_taken_ && op_info(in.op).has(kDelayedWrite)) last_load_dest_ = in.rt;
}

// Reads RAM only, so a peek never reaches a device.
std::optional<uint32_t> Machine::peek_word(uint32_t addr) const {
  if ((addr & 3) || !Ram::contains(addr, 4)) return std::nullopt;
  return ram_.read32(addr);
}

bool Machine::poke_bytes(uint32_t addr, std::span<const uint8_t> bytes) {
  if (!Ram::contains(addr, static_cast<uint32_t>(bytes.size()))) return false;
  ram_.write_bytes(addr, bytes);
  // Starts at the page holding addr so that a write across a boundary drops each page it touches:
  // four bytes at an address ending in 0xFFE touch two.
  for (uint32_t page = addr & ~0xFFFu; page < addr + bytes.size(); page += 0x1000) code_.invalidate(page);
  return true;
}

// The length must not be zero, as the last page is found from length - 1; set_store_watches()
// filters such ranges out.
void Machine::mark_watched_pages(const WatchRange& w, bool watched) {
  const uint32_t first = (w.addr - Ram::kBase) >> CodeCache::kPageShift;
  const uint32_t last = (w.addr + w.length - 1 - Ram::kBase) >> CodeCache::kPageShift;
  for (uint32_t page = first; page <= last; ++page) code_.set_watched(page, watched);
}

// Old marks are all cleared before new ones are set, because an old and a new range may share a
// page. Ranges that are empty or outside RAM are silently left out.
void Machine::set_store_watches(const std::vector<WatchRange>& ranges) {
  for (const WatchRange& w : store_watches_) mark_watched_pages(w, false);
  store_watches_.clear();
  for (const WatchRange& w : ranges) {
    if (!Ram::contains(w.addr, w.length) || w.length == 0) continue;
    store_watches_.push_back(w);
    mark_watched_pages(w, true);
  }
  translator_.set_store_checks(!store_watches_.empty());
  watch_hit_.reset();
}

// Reports the first range that shares a byte with the store. A 4-byte watch at 0x80001000 catches
// a byte store at 0x80001003 but not at 0x80001004. The sums are 64-bit so that a range end cannot
// wrap. The instruction at count watch_skip_at_ passes unreported.
bool Machine::store_watched(uint32_t addr, unsigned size, uint64_t icount) {
  if (icount == watch_skip_at_) return false;
  for (const WatchRange& w : store_watches_) {
    if (addr < uint64_t{w.addr} + w.length && w.addr < uint64_t{addr} + size) {
      watch_hit_ = w;
      pending_stop_ = StopReason::DebugTrap;
      return true;
    }
  }
  return false;
}

// StopBefore returns with the CPU state untouched, so the exception is not delivered. StopAfter
// and a runaway still deliver it and stop afterwards, with Runaway replacing DebugTrap.
void Machine::raise(ExcCode code, std::optional<uint32_t> badvaddr, unsigned coprocessor) {
  CpuState& s = state_;
  ExceptionHook::Action action = ExceptionHook::Action::Deliver;
  if (exception_hook_) action = exception_hook_->on_exception(code, s.pc);
  if (action == ExceptionHook::Action::StopBefore) {
    pending_stop_ = StopReason::DebugTrap;
    return;
  }
  if (action == ExceptionHook::Action::StopAfter) pending_stop_ = StopReason::DebugTrap;
  // An exception in a delay slot reports the branch before it, so that returning there runs the
  // branch again. The flag must reach enter_exception() before it is cleared below.
  const uint32_t epc = s.in_delay_slot ? s.pc - 4 : s.pc;
  if (nesting_ > 0 && code == last_code_ && epc == last_epc_) {
    char text[128];
    std::snprintf(text, sizeof text, "exception %s at 0x%08x raised again before the handler returned",
                  exception_name(code), epc);
    stop_detail_ = text;
    pending_stop_ = StopReason::Runaway;
  } else if (++nesting_ > kMaxNesting) {
    stop_detail_ = "more than " + std::to_string(kMaxNesting) + " nested exceptions without a return";
    pending_stop_ = StopReason::Runaway;
  }
  last_code_ = code;
  last_epc_ = epc;
  if (badvaddr) s.cp0.badvaddr = *badvaddr;
  s.cp0.enter_exception(code, epc, s.in_delay_slot, coprocessor);
  s.pc = kExceptionVector;
  s.in_delay_slot = false;
  ++exceptions_taken_;
  handler_watch_ = kHandlerWatchSteps;
  handler_entry_icount_ = s.icount;
}

// Only the address error, for a misaligned pc or user mode in the upper half, records the bad
// address; a bus error leaves badvaddr as it was.
void Machine::fetch_fault() {
  const uint32_t pc = state_.pc;
  const bool address_error = (pc & 3) || (state_.cp0.user_mode() && pc >= 0x80000000);
  if (address_error) raise(ExcCode::AdEL, pc);
  else raise(ExcCode::IBE);
}

// A Status write ends the nesting count, so later exceptions are not taken as nested in the
// earlier one.
void Machine::write_cp0(unsigned reg, uint32_t value) {
  state_.cp0.write(reg, value);
  if (reg == Cp0::kStatus) {
    nesting_ = 0;
    handler_watch_ = 0;
  }
}

// Writing back an unchanged value is skipped, since it would reset the nesting state.
void Machine::debugger_write_status(uint32_t value) {
  if ((value & Cp0::kStatusWritable) != state_.cp0.status) write_cp0(Cp0::kStatus, value);
}

void Machine::return_from_exception() {
  state_.cp0.rfe();
  nesting_ = 0;
  handler_watch_ = 0;
}

// Word 0 in the delay slot is a nop; any other instruction there could do work on each pass.
bool Machine::spin_confirmed(uint32_t pc) const {
  const std::optional<uint32_t> slot = peek_word(pc + 4);
  return slot && *slot == 0;
}

// The interrupt lines are sampled after each answered access, since it may have changed them.
// Input flags are cleared as they become stops, and waiting for input wins if both are set.
Machine::MemStatus Machine::device_status(bool answered) {
  if (!answered) return MemStatus::BusError;
  state_.cp0.hw_lines = devices_.irq_lines();
  if (!devices_.take_attention()) return MemStatus::Ok;
  if (devices_.uart.input_exhausted) {
    devices_.uart.input_exhausted = false;
    pending_stop_ = StopReason::InputExhausted;
  }
  if (devices_.uart.waiting_for_input) {
    devices_.uart.waiting_for_input = false;
    pending_stop_ = StopReason::WaitingForInput;
  }
  return MemStatus::OkAttention;
}

// The size must be a power of two for the alignment mask: 0x80001002 & 3 is 2, so a word load
// there fails. Clearing value first zero-fills narrow RAM loads.
Machine::MemStatus Machine::load_slow(uint32_t addr, unsigned size, uint32_t& value) {
  if ((addr & (size - 1)) || (state_.cp0.user_mode() && addr >= 0x80000000)) return MemStatus::AddressError;
  if (Ram::contains(addr, size)) {
    value = 0;
    std::memcpy(&value, ram_.host() + (addr - Ram::kBase), size);
    return MemStatus::Ok;
  }
  return device_status(devices_.read(addr, size, state_.cycles(), value));
}

Machine::MemStatus Machine::store_slow(uint32_t addr, unsigned size, uint32_t value) {
  if ((addr & (size - 1)) || (state_.cp0.user_mode() && addr >= 0x80000000)) return MemStatus::AddressError;
  if (Ram::contains(addr, size)) {
    // Copied before invalidate(), so the write below still takes the flagged route even if
    // invalidation changes the page's flags.
    const uint8_t flags = code_.code_flags()[(addr - Ram::kBase) >> CodeCache::kPageShift];
    const bool code = flags & CodeCache::kCodePage;
    if (code) code_.invalidate(addr);
    if (flags) code_.write_flagged(addr - Ram::kBase, &value, size);  // the page may be read-only
    else std::memcpy(ram_.host() + (addr - Ram::kBase), &value, size);
    return code ? MemStatus::OkAttention : MemStatus::Ok;
  }
  return device_status(devices_.write(addr, size, state_.cycles(), value));
}

// The privilege check comes first, so user mode gets an address error in the upper half. Alignment
// is not tested, as these instructions accept any address.
Machine::MemStatus Machine::partial_slow(uint32_t addr) {
  // lwl/lwr/swl/swr outside RAM: no device takes partial words.
  return (state_.cp0.user_mode() && addr >= 0x80000000) ? MemStatus::AddressError : MemStatus::BusError;
}

}  // namespace boardsim
