// How often each instruction of a range of guest code ran, and where control
// went after each branch's delay slot, counted as cheaply as the machine can:
// the interpreter reports the runs of consecutive instructions it starts and
// where it left them, translated blocks count their entries, their side exits
// and the fall-through of their closing branch. Nothing runs per instruction.
//
// The two add up to the same figures for any mix of interpreted and
// translated execution, stops at any instruction included, because every run
// is counted where it starts and corrected where it ends early, from the
// exact state the machine writes back at every exit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cpu_state.h"

namespace boardsim {

class ExecutionCounts {
 public:
  // Counters of one translated block, incremented by its host code.
  struct BlockCounters {
    uint64_t entries = 0;         // the block started (a round of a loop included)
    uint64_t fell = 0;            // its conditional branch went on in sequence
    std::vector<uint64_t> exits;  // left before instruction k (k = pcs.size(): after the body)
    std::vector<uint32_t> pcs;    // of its instructions in the order they run
    uint32_t branch_end = 0;      // the address after its closing conditional branch's slot, or 0
    bool folded = false;
  };

  // Counts the code in [lo, hi); runs outside it are left out.
  ExecutionCounts(uint32_t lo, uint32_t hi);
  ~ExecutionCounts();
  ExecutionCounts(const ExecutionCounts&) = delete;
  ExecutionCounts& operator=(const ExecutionCounts&) = delete;

  // ---- interpreter ----
  // The interpreter starts `length` consecutive instructions at pc; it has
  // counted up to `end_icount` once they have run.
  void open(uint32_t pc, unsigned length, uint64_t end_icount) {
    add_run(pc, pc + 4 * length, 1);
    run_end_ = pc + 4 * length;
    run_end_icount_ = end_icount;
    open_ = true;
  }
  // Control arrives at pc after the open run went to its end.
  void enter(uint32_t pc) {
    if (!open_) return;
    open_ = false;
    arrive(run_end_, pc);
  }
  // The interpreter returned with the exact state `s`: closes the open run
  // where it really ended.
  void reconcile(const CpuState& s);

  // ---- translated code ----
  // Counters for a block being translated; `branch_end` as in BlockCounters.
  BlockCounters* add_block(std::vector<uint32_t> pcs, uint32_t branch_end);
  // The block's code is gone: its counts are final.
  void retire(BlockCounters* block) { fold(*block); }

  // ---- results, after finish() ----
  void finish();
  uint32_t lo() const { return lo_; }
  uint32_t hi() const { return hi_; }
  // Times the instruction at pc completed (one that raised an exception did
  // not, as in the instruction count).
  uint64_t executed(uint32_t pc) const;
  // After the delay slot of a branch at pc: times control went elsewhere /
  // went on in sequence.
  uint64_t jumped_after(uint32_t branch_pc) const;
  uint64_t fell_after(uint32_t branch_pc) const;

 private:
  bool in_range(uint32_t pc) const { return pc >= lo_ && pc <= hi_; }
  size_t index(uint32_t pc) const { return (pc - lo_) >> 2; }
  void add_run(uint32_t from, uint32_t to, int64_t times);
  void arrive(uint32_t end, uint32_t pc) {
    if (!in_range(end)) return;
    ++(pc == end ? fell_ : jumped_)[index(end)];
  }
  void fold(BlockCounters& block);

  uint32_t lo_, hi_;
  // Per word of [lo, hi], one more for the end: runs starting minus runs
  // ending at the word (their sum up to a word is how often it ran), counts
  // folded from translated blocks, and arrivals after a run ending there.
  std::vector<int64_t> starts_;
  std::vector<uint64_t> folded_;
  std::vector<uint64_t> fell_, jumped_;
  std::vector<uint64_t> totals_;
  std::vector<std::unique_ptr<BlockCounters>> blocks_;

  bool open_ = false;
  uint32_t run_end_ = 0;
  uint64_t run_end_icount_ = 0;
};

}  // namespace boardsim
