// Checkpoints of the whole machine for reverse execution.
//
// A checkpoint keeps the machine state without RAM (registers, devices,
// clock, bookkeeping) and the replay log's counters. RAM is kept as a
// shadow copy of every non-zero page as of the newest checkpoint plus, for
// each older checkpoint, the earlier contents of the pages that changed
// before the next one (copy-on-write: a page is copied only when it was
// written). Written pages are found without any help from the execution
// paths: at a checkpoint every page the host has provided (mincore) is
// compared with the shadow. Going back to checkpoint k brings RAM back to
// the shadow and then applies the saved pages from the newest checkpoint
// down to k.
//
// Memory is bounded by a budget: when the shadow, the saved pages and the
// states together exceed it, the oldest checkpoints are dropped.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "machine.h"
#include "replay_log.h"
#include "snapshot.h"

namespace boardsim::debug {

// A point in the run: instructions completed, and exceptions entered (an
// exception entry moves the machine on without completing an instruction).
struct Position {
  uint64_t icount = 0;
  uint64_t exceptions = 0;
  auto operator<=>(const Position&) const = default;
};

Position position_of(const Machine& m);

class Checkpoints {
 public:
  using Page = std::array<uint8_t, kStatePageSize>;

  explicit Checkpoints(size_t budget_bytes) : budget_(budget_bytes) {}

  // Adds a checkpoint at the machine's present state. The machine must be
  // at or past the newest checkpoint, on the recorded history.
  void capture(const Machine& m, const ReplayLog::Counters& counters);
  // Puts the machine (RAM, state, code cache) back to checkpoint `index`;
  // the real-time clock keeps its own start. Returns its log counters.
  const ReplayLog::Counters& restore(size_t index, Machine& m) const;
  // The same when RAM is known to be as at the later checkpoint `from`:
  // only the pages written between the two are copied.
  const ReplayLog::Counters& restore_from(size_t index, size_t from, Machine& m) const;
  // The checkpoint at exactly `p`.
  std::optional<size_t> index_at(Position p) const;
  // Forgets everything: the next capture starts a new history.
  void clear();

  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  Position at(size_t index) const { return list_[index].at; }
  // The newest checkpoint strictly before `p`.
  std::optional<size_t> latest_before(Position p) const;
  // The newest checkpoint at or before `p`.
  std::optional<size_t> latest_at_or_before(Position p) const;

  size_t memory_bytes() const;
  size_t budget() const { return budget_; }
  // Instructions from the oldest checkpoint to the newest.
  uint64_t span() const { return list_.empty() ? 0 : list_.back().at.icount - list_.front().at.icount; }

 private:
  struct Checkpoint {
    Position at;
    MachineState state;
    ReplayLog::Counters counters;
    // Contents at this checkpoint of the pages written before the next one
    // (null: the page was all zero).
    std::vector<std::pair<uint32_t, std::unique_ptr<Page>>> earlier;
  };
  void drop_oldest_over_budget();
  static void put_page(Machine& m, uint32_t page, const Page* contents);

  size_t budget_;
  std::deque<Checkpoint> list_;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> shadow_;  // RAM at the newest checkpoint
  size_t saved_pages_ = 0;                                      // pages held in `earlier` lists
};

}  // namespace boardsim::debug
