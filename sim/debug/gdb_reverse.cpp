// Reverse execution for the GDB stub: `bs` (reverse-stepi) and `bc`
// (reverse-continue) on top of checkpoints and a replay log.
//
// Going back means going to a checkpoint before the present position and
// running forward to the position wanted; the replay log makes that run
// see the same input as the first time and keeps it from repeating output.
// reverse-stepi finds the position one machine step before the present one
// (a delay slot included); reverse-continue runs each interval between
// checkpoints forward at full speed, newest first, and stops at the last
// position where going forward would have stopped: a breakpoint, a
// watchpoint, or an exception that stops the guest. The hits found in an
// interval are kept with checkpoints at some of them, so the next
// reverse-continue in the same interval neither scans it again nor runs
// far to its hit.
#include <algorithm>
#include <cstdio>

#include "exit_status.h"
#include "gdb_reverse.h"

namespace boardsim::debug {
namespace {
constexpr const char* kHistoryBegin = "replaylog:begin;";
}  // namespace

// Checkpoints in a scanned interval at hits at least this far apart: going
// back to a hit runs at most about this many instructions.
constexpr uint64_t kInnerSpacingDivisor = 64;
constexpr uint64_t kMinInnerSpacing = 20'000;
// Instructions a scan runs between looks for GDB's interrupt byte.
constexpr uint64_t kScanChunk = 1u << 22;

// Replays the guest does not notice: store watches off, and (run_quietly,
// quiet_step) breakpoints and the exceptions GDB would see passed over.
// Breakpoints stay in place: taking them out and back would drop the
// translated code of their pages every time.
class GdbStub::Quiet {
 public:
  explicit Quiet(GdbStub& stub) : stub_(stub) { stub_.m_.set_store_watches({}); }
  ~Quiet() { stub_.arm_store_watches(true); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  GdbStub& stub_;
};

void GdbStub::start_reverse(const ReverseSettings& settings) {
  if (!settings.enabled) return;
  reverse_ = std::make_unique<Reverse>(m_, settings);
  reverse_->recorded_end = position_of(m_);
  capture_checkpoint();
}

std::string GdbStub::reverse_features() const { return reverse_ ? ";ReverseStep+;ReverseContinue+" : ""; }

// Checkpoints hold the guest's own RAM: breakpoints are not in it.
void GdbStub::capture_checkpoint() { reverse_->checkpoints.capture(m_, reverse_->log.counters()); }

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
  end_stop_at_.reset();
  if (!reverse_) return;
  reverse_->log.fork_here();
  reverse_->checkpoints.clear();
  reverse_->scan.valid = false;
  reverse_->scan.inner.clear();
  ++reverse_->history;
  reverse_->recorded_end = position_of(m_);
  capture_checkpoint();
}

// On the recorded history, the machine at a checkpoint's position has that
// checkpoint's RAM: going further back then copies only what changed.
void GdbStub::restore_checkpoint(size_t index) {
  const Checkpoints& cps = reverse_->checkpoints;
  const std::optional<size_t> here = cps.index_at(position_of(m_));
  if (here && *here >= index) reverse_->log.rewind(cps.restore_from(index, *here, m_));
  else reverse_->log.rewind(cps.restore(index, m_));
}

// Runs forward to `target` as a replay the guest does not notice.
void GdbStub::advance_to(const Position& target) {
  Quiet quiet(*this);
  if (run_quietly(target.icount)) return;
  while (position_of(m_) < target) {
    if (quiet_step()) break;
  }
}

// Runs up to instruction `icount` passing over breakpoints and the
// exceptions that stop for GDB; the reason when the program ended first.
std::optional<StopReason> GdbStub::run_quietly(uint64_t icount) {
  while (m_.cpu().icount < icount) {
    const uint64_t exceptions = m_.exceptions_taken();
    const StopReason reason = m_.run(icount);
    if (reason == StopReason::Limit) continue;
    if (reason != StopReason::DebugTrap) return reason;
    if (m_.exceptions_taken() == exceptions) {  // before a breakpoint
      if (const std::optional<StopReason> ended = quiet_step()) return ended;
    }
  }
  return std::nullopt;
}

// One step, past a breakpoint or a watched store, unnoticed; the reason
// when the program ended there.
std::optional<StopReason> GdbStub::quiet_step() {
  m_.skip_store_watch_at(m_.cpu().icount);
  const std::optional<StopReason> reason = m_.step_over_breakpoint();
  m_.skip_store_watch_at(UINT64_MAX);
  m_.take_store_watch_hit();
  if (reason == StopReason::DebugTrap) return std::nullopt;  // an exception GDB would see: taken
  return reason;
}

// Puts the machine at the newest checkpoint before `p`, of the history or
// of the last scan; false when there is none.
bool GdbStub::restore_before(const Position& p) {
  const Checkpoints& cps = reverse_->checkpoints;
  const std::optional<size_t> k = cps.latest_before(p);
  const ScanCache& scan = reverse_->scan;
  const std::optional<size_t> j =
      scan.history == reverse_->history ? scan.inner.latest_before(p) : std::nullopt;
  if (j && (!k || cps.at(*k) < scan.inner.at(*j))) {
    reverse_->log.rewind(scan.inner.restore(*j, m_));
    return true;
  }
  if (!k) return false;
  restore_checkpoint(*k);
  return true;
}

GdbStub::Stop GdbStub::reverse_step() {
  const Position now = position_of(m_);
  Stop stop;
  if (!reverse_->checkpoints.latest_before(now)) {
    stop.watch = kHistoryBegin;
    return stop;
  }
  // Count the steps from just before the present instruction to the
  // present position, then go there again and stop one step short.
  const Position from{now.icount > 0 ? now.icount - 1 : 0, 0};
  uint64_t steps = 0;
  restore_before(now);
  advance_to(from);
  {
    Quiet quiet(*this);
    while (position_of(m_) < now && !quiet_step()) ++steps;
  }
  restore_before(now);
  advance_to(from);
  Quiet quiet(*this);
  for (uint64_t n = 1; n < steps; ++n) quiet_step();
  return stop;
}

// Runs forward from the interval's start to `end`, noting every position
// where going forward would stop. False when GDB interrupted it.
bool GdbStub::scan_until(const Position& end, ScanCache& cache, RspConnection& conn) {
  const uint64_t spacing = std::max(reverse_->settings.interval / kInnerSpacingDivisor, kMinInnerSpacing);
  const bool stepped_watch = !all_watches_are_stores();
  // `event`: where going forward stops; the stop is reported at the present position.
  auto record = [&](const Stop& stop, const Position& event) {
    const Position at = position_of(m_);
    if (!(event < end)) return;
    cache.hits.push_back({event, at, stop});
    Checkpoints& inner = cache.inner;
    if (inner.empty() || at.icount >= inner.at(inner.size() - 1).icount + spacing)
      inner.capture(m_, reverse_->log.counters());
  };
  for (;;) {
    const Position here = position_of(m_);
    if (!(here < end)) break;
    if (stepped_watch) {
      if (const std::optional<Watchpoint> w = watch_hit()) {
        // Reported just after the access (after its delay slot), so that
        // GDB, stepping back over the access, sees the value change.
        const Position access = position_of(m_);
        quiet_step();
        while (m_.cpu().in_delay_slot) quiet_step();
        record(watch_stop(*w), access);
        continue;
      }
    }
    const uint64_t exceptions = m_.exceptions_taken();
    std::optional<StopReason> reason;
    if (!stepped_watch && here.icount < end.icount)
      reason = m_.run(std::min(end.icount, here.icount + kScanChunk));
    else reason = m_.step();
    if (!reason || *reason == StopReason::Limit) {
      // A look for GDB's interrupt byte after each chunk, or every 2^16 steps.
      const bool look = !stepped_watch || (m_.cpu().icount & 0xFFFF) == 0;
      if (look && conn.take_interrupt()) return false;
      continue;
    }
    if (*reason != StopReason::DebugTrap) break;  // the program ended
    if (const std::optional<Watchpoint> w = take_store_watch_hit()) {
      const Position access = position_of(m_);
      quiet_step();
      while (m_.cpu().in_delay_slot) quiet_step();
      record(watch_stop(*w), access);
      continue;
    }
    Stop stop;
    stop.signal = trap_signal_;
    record(stop, position_of(m_));
    if (m_.exceptions_taken() == exceptions) quiet_step();  // stopped before a breakpoint: go over it
  }
  return true;
}

// The hits in the interval from checkpoint `k` up to `end`, scanned unless
// the last scan covered them; null when GDB interrupted the scan.
const std::vector<GdbStub::Hit>* GdbStub::hits_before(size_t k, const Position& end, RspConnection& conn) {
  ScanCache& c = reverse_->scan;
  const Position start = reverse_->checkpoints.at(k);
  if (c.valid && c.start == start && !(c.end < end) && c.history == reverse_->history &&
      c.breakpoints == breakpoints_ && c.watchpoints == watchpoints_)
    return &c.hits;
  restore_checkpoint(k);
  c.valid = false;
  c.start = start;
  c.end = end;
  c.history = reverse_->history;
  c.breakpoints = breakpoints_;
  c.watchpoints = watchpoints_;
  c.hits.clear();
  c.inner.clear();
  if (!scan_until(end, c, conn)) return nullptr;
  c.valid = true;
  return &c.hits;
}

// From the newest checkpoint of the scan at or before the hit.
void GdbStub::go_to_hit(const Hit& hit) {
  const Position just_after{hit.at.icount, hit.at.exceptions + 1};
  restore_before(just_after);
  advance_to(hit.at);
}

GdbStub::Stop GdbStub::reverse_continue(RspConnection& conn) {
  Checkpoints& cps = reverse_->checkpoints;
  Position end = position_of(m_);
  for (std::optional<size_t> k = cps.latest_before(end); k;) {
    if (conn.closed()) break;
    const std::vector<Hit>* hits = hits_before(*k, end, conn);
    if (!hits) {
      Stop stop;  // Ctrl-C in GDB: stop where the search has got to
      stop.signal = gdb_signal::kInt;
      return stop;
    }
    const auto last = std::find_if(hits->rbegin(), hits->rend(), [&](const Hit& h) { return h.event < end; });
    if (last != hits->rend()) {
      const Hit hit = *last;
      go_to_hit(hit);
      return hit.stop;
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

// monitor seek and restart: to the first position at instruction `icount`,
// through the recorded history where it lies there, running on where it
// lies ahead. Breakpoints and watchpoints do not stop it.
std::string GdbStub::seek(uint64_t icount) {
  const Position target{icount, 0};
  if (icount < m_.cpu().icount || (reverse_ && position_of(m_) > target)) {
    if (!reverse_) return "monitor seek: going back needs reverse execution, which --no-reverse turned off\n";
    if (!restore_before({icount, 1})) {
      return "monitor seek: instruction " + std::to_string(icount) +
             " is before the recorded history, which starts at instruction " +
             std::to_string(reverse_->checkpoints.at(0).icount) + " (a larger --reverse-budget keeps more)\n";
    }
  }
  reported_watch_.reset();
  end_stop_at_.reset();
  last_stop_ = Stop{};
  std::optional<StopReason> ended;
  {
    Quiet quiet(*this);
    while (m_.cpu().icount < icount && !ended) {
      const uint64_t now = m_.cpu().icount;
      const uint64_t until =
          std::min({icount, now + std::min(kScanChunk, instructions_to_checkpoint()), limit_});
      ended = run_quietly(until);
      note_progress();
      if (!ended && m_.cpu().icount >= limit_) ended = StopReason::Limit;
      if (!ended && conn_ && conn_->take_interrupt()) break;
    }
    while (!ended && position_of(m_) < target) ended = quiet_step();
  }
  if (ended) {
    end_stop_at_ = position_of(m_);
    last_stop_.ended = ended;
    return "the program ends at instruction " + std::to_string(m_.cpu().icount) + " with exit status " +
           std::to_string(exit_status(m_, *ended)) + "\n";
  }
  return "instruction " + std::to_string(m_.cpu().icount) + "\n";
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
