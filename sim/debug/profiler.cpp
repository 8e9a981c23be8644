/*
 * Charges each executed instruction and its cycles to a basic block and to the function containing
 * its address, then prints both as a text report. The record method takes the steps in execution
 * order, because block boundaries and calls are recognised from state left by the step before. The
 * write method only reads the totals, sorting copies of indices and pointers.
 */
#include "profiler.h"

#include <algorithm>
#include <cinttypes>

#include "isa.h"

namespace boardsim::debug {
namespace {

// An empty run has a total of zero and yields 0% instead of a division by zero.
double percent(uint64_t part, uint64_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / whole : 0.0;
}

}  // namespace

// The extra last slot collects code that no function symbol covers.
Profiler::Profiler(const SymbolTable& symbols)
    : symbols_(symbols), functions_(symbols.functions().size() + 1) {}

size_t Profiler::function_index(uint32_t pc) {
  if (pc >= cached_lo_ && pc < cached_hi_) return cached_index_;
  const std::vector<Symbol>& all = symbols_.functions();
  const Symbol* s = symbols_.function_at(pc);
  if (!s) return all.size();
  // The subtraction requires function_at to return a pointer into this same vector.
  cached_index_ = static_cast<size_t>(s - all.data());
  cached_lo_ = s->addr;
  const uint32_t next = cached_index_ + 1 < all.size() ? all[cached_index_ + 1].addr : UINT32_MAX;
  // The cached range stops at the next symbol even if the size reaches further: start 0x1000, size
  // 0x40 and a next symbol at 0x1020 give 0x1000 to 0x1020, end excluded.
  cached_hi_ = s->size ? std::min(s->addr + s->size, next) : next;
  return cached_index_;
}

void Profiler::record(const StepRecord& step) {
  const uint32_t now = step.after->pc;
  // A step that did not execute adds nothing to the totals, not even its cycles.
  if (!step.executed) {
    next_sequential_ = 0;  // the exception vector starts a block
    call_pending_ = false;
    return;
  }
  if (!block_ || step.pc != next_sequential_) {
    block_ = &blocks_[step.pc];
    ++block_->executions;
  }
  ++block_->instructions;
  block_->cycles += step.cycles;
  Totals& f = functions_[function_index(step.pc)];
  ++f.instructions;
  f.cycles += step.cycles;
  ++instructions_;
  cycles_ += step.cycles;

  // A call is counted only after its delay slot, when the target is known. For a call at 0x1000
  // the return address is 0x1008; if the slot at 0x1004 leads to 0x2000, that function gains a
  // call, while arriving at 0x1008 means the branch was not taken.
  if (call_pending_ && step.was_delay_slot) {
    call_pending_ = false;
    if (now != call_return_) ++functions_[function_index(now)].calls;
  }
  if (is_call(decode(step.word))) {
    call_pending_ = true;
    call_return_ = step.pc + 8;
  }
  // After a delay slot the next instruction starts a new block.
  next_sequential_ = step.was_delay_slot ? 0 : step.pc + 4;
}

void Profiler::write(std::FILE* out, const std::string& image, const std::string& ending) const {
  const std::vector<Symbol>& all = symbols_.functions();
  std::fprintf(out, "# boardsim profile of %s (%s)\n", image.c_str(), ending.c_str());
  std::fprintf(out, "# total  instructions %" PRIu64 "  cycles %" PRIu64 "\n#\n", instructions_, cycles_);

  std::vector<size_t> order;
  for (size_t i = 0; i < functions_.size(); ++i) {
    // A function can have calls but no instructions if the run ended on arrival there.
    if (functions_[i].instructions || functions_[i].calls) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return functions_[a].instructions > functions_[b].instructions;
  });
  std::fprintf(out, "# functions, most instructions first\n");
  std::fprintf(out, "#kind     share  instructions        cycles       calls  function\n");
  for (size_t i : order) {
    const Totals& t = functions_[i];
    const char* name = i < all.size() ? all[i].name.c_str() : "(outside any function)";
    std::fprintf(out, "function %6.2f%% %13" PRIu64 " %13" PRIu64 " %11" PRIu64 "  %s\n",
                 percent(t.instructions, instructions_), t.instructions, t.cycles, t.calls, name);
  }

  std::vector<std::pair<uint32_t, const Block*>> hot;
  for (const auto& [addr, block] : blocks_) hot.emplace_back(addr, &block);
  // Equal counts are ordered by address, so the report does not depend on the container's order.
  std::sort(hot.begin(), hot.end(), [](const auto& a, const auto& b) {
    return a.second->instructions != b.second->instructions ? a.second->instructions > b.second->instructions
                                                            : a.first < b.first;
  });
  if (hot.size() > kHottestBlocks) hot.resize(kHottestBlocks);
  std::fprintf(out, "#\n# hottest basic blocks, most instructions first\n");
  std::fprintf(out, "#kind     share  instructions        cycles  executions  address     location\n");
  for (const auto& [addr, b] : hot) {
    std::fprintf(out, "block    %6.2f%% %13" PRIu64 " %13" PRIu64 " %11" PRIu64 "  0x%08x  %s\n",
                 percent(b->instructions, instructions_), b->instructions, b->cycles, b->executions, addr,
                 symbols_.describe(addr).c_str());
  }
}

}  // namespace boardsim::debug
