// Reverse execution for the GDB stub: `bs` (reverse-stepi) and `bc`
// (reverse-continue) on top of checkpoints and a replay log.
//
// Going back means going to a checkpoint before the present position and
// running forward to the position wanted; the replay log makes that run
// see the same input as the first time and keeps it from repeating output.
// reverse-stepi finds the position one machine step before the present one
// (a delay slot included); reverse-continue runs each interval between
// checkpoints forward, newest first, and stops at the last position where
// going forward would have stopped: a breakpoint, a watchpoint, or an
// exception that stops the guest.
#include <cstdio>

#include "exit_status.h"
#include "gdb_reverse.h"

namespace boardsim::debug {
namespace {
constexpr const char* kHistoryBegin = "replaylog:begin;";
}  // namespace

struct GdbStub::Hit {
  Position at;
  Stop stop;
};

void GdbStub::start_reverse(const ReverseSettings& settings) {
  if (!settings.enabled) return;
  reverse_ = std::make_unique<Reverse>(m_, settings);
  reverse_->recorded_end = position_of(m_);
  capture_checkpoint();
}

std::string GdbStub::reverse_features() const { return reverse_ ? ";ReverseStep+;ReverseContinue+" : ""; }

std::vector<uint32_t> GdbStub::lift_breakpoints() {
  std::vector<uint32_t> addrs;
  for (const auto& bp : breakpoints_) addrs.push_back(bp.first);
  remove_all_breakpoints();
  return addrs;
}

void GdbStub::reinsert_breakpoints(const std::vector<uint32_t>& addrs) {
  for (uint32_t a : addrs) insert_breakpoint(a);
}

void GdbStub::capture_checkpoint() {
  const std::vector<uint32_t> bps = lift_breakpoints();  // checkpoints hold the guest's own code
  reverse_->checkpoints.capture(m_, reverse_->log.counters());
  reinsert_breakpoints(bps);
}

// After running forward: extends the recorded history and takes a
// checkpoint when one is due.
void GdbStub::note_progress() {
  if (!reverse_) return;
  const Position now = position_of(m_);
  if (now < reverse_->recorded_end) return;  // replaying what was recorded
  reverse_->recorded_end = now;
  Checkpoints& cps = reverse_->checkpoints;
  if (cps.empty() || now.icount >= cps.at(cps.size() - 1).icount + reverse_->settings.interval)
    capture_checkpoint();
}

// How far forward execution may run before the next checkpoint is due.
uint64_t GdbStub::instructions_to_checkpoint() const {
  if (!reverse_ || reverse_->checkpoints.empty()) return UINT64_MAX;
  const uint64_t due =
      reverse_->checkpoints.at(reverse_->checkpoints.size() - 1).icount + reverse_->settings.interval;
  const uint64_t now = m_.cpu().icount;
  return due > now ? due - now : 1;
}

// GDB changed registers or memory: what was recorded no longer follows
// from here, so the history starts afresh at this point.
void GdbStub::history_changed() {
  if (!reverse_) return;
  reverse_->log.fork_here();
  reverse_->checkpoints.clear();
  reverse_->recorded_end = position_of(m_);
  capture_checkpoint();
}

void GdbStub::restore_checkpoint(size_t index) {
  const std::vector<uint32_t> bps = lift_breakpoints();
  reverse_->log.rewind(reverse_->checkpoints.restore(index, m_));
  reinsert_breakpoints(bps);
}

// Runs forward to `target` with breakpoints out of the way and the
// exception hook detached: a replay the guest does not notice.
void GdbStub::advance_to(const Position& target) {
  const std::vector<uint32_t> bps = lift_breakpoints();
  m_.set_exception_hook(nullptr);
  while (m_.cpu().icount < target.icount) {
    if (m_.run(target.icount) != StopReason::Limit) break;
  }
  while (position_of(m_) < target) {
    if (m_.step()) break;
  }
  m_.set_exception_hook(this);
  reinsert_breakpoints(bps);
}

void GdbStub::quiet_step() {
  const std::vector<uint32_t> bps = lift_breakpoints();
  m_.set_exception_hook(nullptr);
  m_.step();
  m_.set_exception_hook(this);
  reinsert_breakpoints(bps);
}

GdbStub::Stop GdbStub::reverse_step() {
  const Position now = position_of(m_);
  const std::optional<size_t> k = reverse_->checkpoints.latest_before(now);
  Stop stop;
  if (!k) {
    stop.watch = kHistoryBegin;
    return stop;
  }
  // Count the steps from just before the present instruction to the
  // present position, then go there again and stop one step short.
  const Position from{now.icount > 0 ? now.icount - 1 : 0, 0};
  uint64_t steps = 0;
  restore_checkpoint(*k);
  advance_to(from);
  const std::vector<uint32_t> bps = lift_breakpoints();
  m_.set_exception_hook(nullptr);
  while (position_of(m_) < now && !m_.step()) ++steps;
  reverse_->log.rewind(reverse_->checkpoints.restore(*k, m_));
  m_.set_exception_hook(this);
  reinsert_breakpoints(bps);
  advance_to(from);
  const std::vector<uint32_t> again = lift_breakpoints();
  m_.set_exception_hook(nullptr);
  for (uint64_t n = 1; n < steps; ++n) m_.step();
  m_.set_exception_hook(this);
  reinsert_breakpoints(again);
  return stop;
}

// Every position before `end` at which running forward from the present
// position would stop, in order.
std::vector<GdbStub::Hit> GdbStub::scan_until(const Position& end) {
  std::vector<Hit> hits;
  for (;;) {
    const Position here = position_of(m_);
    if (!(here < end)) break;
    if (!watchpoints_.empty()) {
      if (const std::optional<Watchpoint> w = watch_hit()) {
        // Reported just after the access (after its delay slot), so that
        // GDB, stepping back over the access, sees the value change.
        quiet_step();
        while (m_.cpu().in_delay_slot) quiet_step();
        static const char* const kNames[] = {"watch", "rwatch", "awatch"};
        char text[32];
        std::snprintf(text, sizeof text, "%s:%x;", kNames[static_cast<int>(w->kind) - 2], w->addr);
        Stop stop;
        stop.watch = text;
        hits.push_back({position_of(m_), stop});
        continue;
      }
    }
    const uint64_t exceptions = m_.exceptions_taken();
    std::optional<StopReason> reason;
    if (watchpoints_.empty() && here.icount < end.icount) reason = m_.run(end.icount);
    else reason = m_.step();
    if (!reason || *reason == StopReason::Limit) continue;
    if (*reason != StopReason::DebugTrap) break;  // the program ended
    Stop stop;
    stop.signal = trap_signal_;
    if (position_of(m_) < end) hits.push_back({position_of(m_), stop});
    if (m_.exceptions_taken() == exceptions) quiet_step();  // stopped before a breakpoint: go over it
  }
  return hits;
}

GdbStub::Stop GdbStub::reverse_continue(RspConnection& conn) {
  Checkpoints& cps = reverse_->checkpoints;
  Position end = position_of(m_);
  for (std::optional<size_t> k = cps.latest_before(end); k;) {
    restore_checkpoint(*k);
    if (conn.take_interrupt() || conn.closed()) {
      Stop stop;  // Ctrl-C in GDB: stop where the search has got to
      stop.signal = gdb_signal::kInt;
      return stop;
    }
    const std::vector<Hit> hits = scan_until(end);
    if (!hits.empty()) {
      restore_checkpoint(*k);
      advance_to(hits.back().at);
      return hits.back().stop;
    }
    end = cps.at(*k);
    if (*k == 0) break;
    k = *k - 1;
  }
  if (!cps.empty()) restore_checkpoint(0);
  Stop stop;
  stop.watch = kHistoryBegin;
  return stop;
}

size_t GdbStub::reverse_memory_bytes() const {
  return reverse_ ? reverse_->checkpoints.memory_bytes() + reverse_->log.memory_bytes() : 0;
}

std::string GdbStub::history_summary() const {
  if (!reverse_) return {};
  const Checkpoints& cps = reverse_->checkpoints;
  char text[160];
  std::snprintf(text, sizeof text,
                "reverse history: %zu checkpoints over %llu instructions, %.3f MiB (budget %.3f MiB)",
                cps.size(), static_cast<unsigned long long>(cps.span()), reverse_memory_bytes() / 1048576.0,
                cps.budget() / 1048576.0);
  return text;
}

}  // namespace boardsim::debug
