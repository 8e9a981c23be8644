// Costs of a run per instruction address and per call, for profiles with
// inclusive costs. Calls are the linking branches (jal, jalr, bgezal,
// bltzal) that leave for somewhere other than the instruction after their
// delay slot; returns are `jr $ra`. A shadow stack of the open calls gives
// each call its inclusive cost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "step_record.h"
#include "symbols.h"

namespace boardsim::debug {

struct Cost {
  uint64_t instructions = 0, cycles = 0;

  Cost& operator+=(const Cost& c) {
    instructions += c.instructions;
    cycles += c.cycles;
    return *this;
  }
  friend Cost operator-(const Cost& a, const Cost& b) {
    return {a.instructions - b.instructions, a.cycles - b.cycles};
  }
  friend bool operator==(const Cost&, const Cost&) = default;
};

// All calls from one call site to one destination.
struct CallArc {
  uint32_t site = 0;    // address of the linking branch
  uint32_t target = 0;  // where the call went
  uint64_t calls = 0;
  // What these calls add to the inclusive cost of the called function: their
  // duration, less the time of nested calls of the same function inside them
  // (recursion), which those nested calls' arcs carry themselves. So the
  // arcs into a function add up to the time it was running, never more.
  Cost cost;
};

class CallGraph {
 public:
  // Deeper calls are counted but not followed.
  static constexpr size_t kMaxDepth = size_t{1} << 18;

  explicit CallGraph(const SymbolTable& symbols);
  void record(const StepRecord& step);
  // Ends the calls still open at the end of the run.
  void finish();

  const Cost& total() const { return total_; }
  // Self cost of every executed instruction, by address.
  std::vector<std::pair<uint32_t, Cost>> self_costs() const;
  // Every call arc, by call site and then destination.
  std::vector<CallArc> arcs() const;
  size_t depth() const { return stack_.size(); }

 private:
  struct Frame {
    CallArc* arc;
    uint32_t return_address;
    uint32_t sp;    // the caller's stack pointer at the call
    size_t callee;  // function index
    Cost start;
    Cost nested;      // the time of nested calls of the same function
    ptrdiff_t outer;  // the next open call of the same function below, or -1
  };
  enum class Pending { none, call, ret };
  static constexpr uint32_t kPageWords = 1024;
  using Page = std::array<Cost, kPageWords>;

  Cost& self_at(uint32_t pc);
  size_t function_index(uint32_t addr) const;
  void enter(uint32_t site, uint32_t target, uint32_t sp);
  void leave(uint32_t destination, uint32_t sp);
  void end_innermost();

  const SymbolTable& symbols_;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;  // by pc / (4 * kPageWords)
  uint32_t last_page_number_ = UINT32_MAX;
  Page* last_page_ = nullptr;
  std::unordered_map<uint64_t, CallArc> arcs_;  // by site << 32 | target
  std::vector<Frame> stack_;
  std::vector<ptrdiff_t> innermost_;  // by function index: its innermost open call, or -1
  uint64_t untracked_ = 0;            // open calls beyond kMaxDepth
  Pending pending_ = Pending::none;
  uint32_t pending_site_ = 0;
  Cost total_;
};

}  // namespace boardsim::debug
