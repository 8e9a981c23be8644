#include "execution_counts.h"

#include <algorithm>

namespace boardsim {

ExecutionCounts::ExecutionCounts(uint32_t lo, uint32_t hi)
    : lo_(lo & ~3u), hi_(std::max(lo & ~3u, hi & ~3u)) {
  const size_t words = index(hi_) + 1;
  starts_.assign(words, 0);
  folded_.assign(words, 0);
  fell_.assign(words, 0);
  jumped_.assign(words, 0);
}

ExecutionCounts::~ExecutionCounts() = default;

void ExecutionCounts::add_run(uint32_t from, uint32_t to, int64_t times) {
  from = std::clamp(from, lo_, hi_);
  to = std::clamp(to, lo_, hi_);
  if (from >= to) return;
  starts_[index(from)] += times;
  starts_[index(to)] -= times;
}

void ExecutionCounts::reconcile(const CpuState& s) {
  if (!open_) return;
  open_ = false;
  const uint64_t left = run_end_icount_ > s.icount ? run_end_icount_ - s.icount : 0;
  if (left == 0) {
    if (!s.in_delay_slot) arrive(run_end_, s.pc);
    return;
  }
  add_run(run_end_ - static_cast<uint32_t>(4 * left), run_end_, -1);
}

ExecutionCounts::BlockCounters* ExecutionCounts::add_block(std::vector<uint32_t> pcs, uint32_t branch_end) {
  auto block = std::make_unique<BlockCounters>();
  block->exits.assign(pcs.size() + 1, 0);
  block->pcs = std::move(pcs);
  block->branch_end = branch_end;
  blocks_.push_back(std::move(block));
  return blocks_.back().get();
}

// Instruction k of a block ran once for every entry that did not leave
// before it; where the next one is not the next word (a jump the block
// follows), control arrived there as often. The closing branch was decided
// once for every entry that left by no side exit at all.
void ExecutionCounts::fold(BlockCounters& block) {
  if (block.folded) return;
  block.folded = true;
  const std::vector<uint32_t>& pcs = block.pcs;
  uint64_t running = block.entries;
  for (size_t k = 0; k < pcs.size(); ++k) {
    running -= block.exits[k];
    if (in_range(pcs[k]) && pcs[k] < hi_) folded_[index(pcs[k])] += running;
    if (k + 1 < pcs.size() && pcs[k + 1] != pcs[k] + 4 && in_range(pcs[k] + 4))
      jumped_[index(pcs[k] + 4)] += running;
  }
  running -= block.exits.back();
  if (block.branch_end && in_range(block.branch_end)) {
    fell_[index(block.branch_end)] += block.fell;
    jumped_[index(block.branch_end)] += running - block.fell;
  }
  block.pcs = {};
  block.exits = {};
}

void ExecutionCounts::finish() {
  for (const auto& block : blocks_) fold(*block);
  totals_.assign(starts_.size(), 0);
  int64_t running = 0;
  for (size_t i = 0; i < starts_.size(); ++i) {
    running += starts_[i];
    totals_[i] = static_cast<uint64_t>(running) + folded_[i];
  }
}

uint64_t ExecutionCounts::executed(uint32_t pc) const {
  return pc >= lo_ && pc < hi_ && !totals_.empty() ? totals_[index(pc)] : 0;
}

uint64_t ExecutionCounts::jumped_after(uint32_t branch_pc) const {
  const uint32_t end = branch_pc + 8;
  return in_range(end) ? jumped_[index(end)] : 0;
}

uint64_t ExecutionCounts::fell_after(uint32_t branch_pc) const {
  const uint32_t end = branch_pc + 8;
  return in_range(end) ? fell_[index(end)] : 0;
}

}  // namespace boardsim
