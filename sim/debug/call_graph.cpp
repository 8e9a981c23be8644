/*
 * Charges each executed step to its address and follows calls on a shadow stack to give every call
 * arc its inclusive cost. record() only notes a call or return when the branch itself executes;
 * one step later, at the delay slot, the destination is known and enter() or leave() changes the
 * stack. Durations are differences of total_. An open call adds its cost to its arc only when it
 * ends, so finish() has to run before arcs() is read.
 */
#include "call_graph.h"

#include <algorithm>

#include "isa.h"

namespace boardsim::debug {
namespace {

constexpr unsigned kSp = 29;

}  // namespace

CallGraph::CallGraph(const SymbolTable& symbols)
    : symbols_(symbols), innermost_(symbols.functions().size() + 1, -1) {}

// Addresses outside every function share the index after the last one, for which innermost_ has an
// extra entry.
size_t CallGraph::function_index(uint32_t addr) const {
  const Symbol* s = symbols_.function_at(addr);
  return s ? static_cast<size_t>(s - symbols_.functions().data()) : symbols_.functions().size();
}

Cost& CallGraph::self_at(uint32_t pc) {
  // A page covers 4096 bytes of code: pc 0x40001008 is entry 2 of page 0x40001. The pages are held
  // by pointer, so last_page_ stays valid when the map grows.
  const uint32_t number = pc / (4 * kPageWords);
  if (number != last_page_number_) {
    std::unique_ptr<Page>& page = pages_[number];
    if (!page) page = std::make_unique<Page>();
    last_page_ = page.get();
    last_page_number_ = number;
  }
  return (*last_page_)[pc / 4 % kPageWords];
}

void CallGraph::record(const StepRecord& step) {
  if (!step.executed) {
    pending_ = Pending::none;  // the branch runs again after the exception handler
    return;
  }
  const Cost cost{1, step.cycles};
  // Charged before a pending call is entered, so the delay slot's cost goes to the caller.
  self_at(step.pc) += cost;
  total_ += cost;
  if (pending_ != Pending::none && step.was_delay_slot) {
    const uint32_t now = step.after->pc, sp = step.after->r[kSp];
    if (pending_ == Pending::ret) {
      leave(now, sp);
    } else if (now != pending_site_ + 8) {
      enter(pending_site_, now, sp);
    }
    pending_ = Pending::none;
  }
  const Instruction in = decode(step.word);
  if (is_call(in)) {
    pending_ = Pending::call;
    pending_site_ = step.pc;
  } else if (is_return(in)) {
    pending_ = Pending::ret;
  }
}

void CallGraph::enter(uint32_t site, uint32_t target, uint32_t sp) {
  CallArc& arc = arcs_[uint64_t{site} << 32 | target];
  arc.site = site;
  arc.target = target;
  ++arc.calls;
  if (stack_.size() >= kMaxDepth) {
    ++untracked_;
    return;
  }
  const size_t callee = function_index(target);
  // The frame keeps the previous innermost call of this function, which the next line overwrites.
  // Arc pointers stay valid when the map rehashes.
  stack_.push_back({&arc, site + 8, sp, callee, total_, {}, innermost_[callee]});
  innermost_[callee] = static_cast<ptrdiff_t>(stack_.size() - 1);
}

void CallGraph::leave(uint32_t destination, uint32_t sp) {
  // Untracked calls are deeper than all frames, so returns use them up first.
  if (untracked_) {
    --untracked_;
    return;
  }
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i].return_address != destination) continue;
    // Calls above the one returning from ended without a return of their own.
    while (stack_.size() > i) end_innermost();
    return;
  }
  // A return to no open call's return address, as longjmp does: the calls
  // whose caller's stack the restored stack pointer has left are over, down
  // to an open call of the function returned into.
  const size_t into = function_index(destination);
  while (!stack_.empty() && stack_.back().callee != into && stack_.back().sp <= sp) end_innermost();
}

void CallGraph::end_innermost() {
  const Frame frame = stack_.back();
  stack_.pop_back();
  innermost_[frame.callee] = frame.outer;
  const Cost duration = total_ - frame.start;
  // If a call lasts 100 cycles and a recursive one inside it 40, the inner arc gets 40 and the
  // outer 60, together 100.
  if (frame.outer >= 0) stack_[static_cast<size_t>(frame.outer)].nested += duration;
  frame.arc->cost += duration - frame.nested;
}

void CallGraph::finish() {
  while (!stack_.empty()) end_innermost();
  untracked_ = 0;
  pending_ = Pending::none;
}

std::vector<std::pair<uint32_t, Cost>> CallGraph::self_costs() const {
  std::vector<std::pair<uint32_t, Cost>> out;
  for (const auto& [number, page] : pages_) {
    for (uint32_t i = 0; i < kPageWords; ++i) {
      if ((*page)[i].instructions) out.emplace_back((number * kPageWords + i) * 4, (*page)[i]);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<CallArc> CallGraph::arcs() const {
  std::vector<CallArc> out;
  out.reserve(arcs_.size());
  for (const auto& [key, arc] : arcs_) out.push_back(arc);
  std::sort(out.begin(), out.end(), [](const CallArc& a, const CallArc& b) {
    return a.site != b.site ? a.site < b.site : a.target < b.target;
  });
  return out;
}

}  // namespace boardsim::debug
