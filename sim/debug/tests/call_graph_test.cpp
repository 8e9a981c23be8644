// The call graph's bookkeeping on made-up instruction streams: the cases the
// assembled test program cannot reach cheaply.
#include "call_graph.h"

#include <gtest/gtest.h>

namespace boardsim::debug {
namespace {

constexpr uint32_t kNop = 0, kReturn = 0x03e00008;  // jr $ra
constexpr uint32_t kMain = 0x40000000, kLeaf = 0x40001000, kHandler = 0x40000180;

uint32_t jal(uint32_t target) { return 3u << 26 | (target >> 2 & 0x03FFFFFF); }

// Feeds steps to a CallGraph as ToolRunner does: each with the state after it.
class Stream {
 public:
  explicit Stream(CallGraph& graph) : graph_(graph) {}

  void step(uint32_t pc, uint32_t word, uint32_t next, bool delay_slot = false) {
    CpuState before = state_;
    before.pc = pc;
    before.in_delay_slot = delay_slot;
    state_.pc = next;
    ++state_.icount;
    graph_.record({pc, word, true, delay_slot, before.icount, 1, &before, &state_});
  }
  // An exception taken instead of the instruction at pc.
  void exception(uint32_t pc, bool delay_slot) {
    CpuState before = state_;
    before.pc = pc;
    before.in_delay_slot = delay_slot;
    state_.pc = kHandler;
    graph_.record({pc, kNop, false, delay_slot, before.icount, 0, &before, &state_});
  }
  void call(uint32_t site, uint32_t target) {
    step(site, jal(target), site + 4);
    step(site + 4, kNop, target, true);
  }
  void ret(uint32_t pc, uint32_t to) {
    step(pc, kReturn, pc + 4);
    step(pc + 4, kNop, to, true);
  }

 private:
  CallGraph& graph_;
  CpuState state_;
};

SymbolTable symbols() {
  return SymbolTable::from_symbols(
      {{kMain, 0x100, "main", true}, {kLeaf, 0x100, "leaf", true}, {kHandler, 0x80, "handler", true}});
}

TEST(CallGraph, ExceptionInTheDelaySlotOfACallLeavesOneCall) {
  const SymbolTable table = symbols();
  CallGraph graph(table);
  Stream s(graph);
  s.step(kMain, jal(kLeaf), kMain + 4);
  s.exception(kMain + 4, true);
  // The handler's own jumps are no call; it resumes at the jal.
  s.step(kHandler, 0x03400008 /* jr $k0 */, kHandler + 4);
  s.step(kHandler + 4, 0x42000010 /* rfe */, kMain, true);
  s.call(kMain, kLeaf);
  s.ret(kLeaf, kMain + 8);
  graph.finish();
  const std::vector<CallArc> arcs = graph.arcs();
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].calls, 1u);
  EXPECT_EQ(arcs[0].cost, (Cost{2, 2}));
  EXPECT_EQ(graph.total(), (Cost{7, 7}));
}

TEST(CallGraph, ReturnsWithoutAnOpenCallChangeNothing) {
  const SymbolTable table = symbols();
  CallGraph graph(table);
  Stream s(graph);
  s.ret(kMain, kLeaf);
  s.ret(kLeaf, 0x50000000);
  graph.finish();
  EXPECT_TRUE(graph.arcs().empty());
  EXPECT_EQ(graph.total(), (Cost{4, 4}));
}

TEST(CallGraph, RecursionBeyondTheDepthLimitIsCountedNotFollowed) {
  const SymbolTable table = symbols();
  CallGraph graph(table);
  Stream s(graph);
  const uint64_t calls = CallGraph::kMaxDepth + 100;
  s.call(kMain, kLeaf);
  for (uint64_t i = 1; i < calls; ++i) s.call(kLeaf, kLeaf);
  EXPECT_EQ(graph.depth(), CallGraph::kMaxDepth);
  for (uint64_t i = 1; i < calls; ++i) s.ret(kLeaf + 8, kLeaf + 8);
  EXPECT_EQ(graph.depth(), 1u);
  s.ret(kLeaf + 8, kMain + 8);
  EXPECT_EQ(graph.depth(), 0u);
  graph.finish();
  const std::vector<CallArc> arcs = graph.arcs();
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].calls, 1u);
  EXPECT_EQ(arcs[1].calls, calls - 1);
  // Into leaf: the whole time leaf was running, all but main's jal and its delay slot.
  EXPECT_EQ(arcs[0].cost.instructions + arcs[1].cost.instructions, graph.total().instructions - 2);
}

}  // namespace
}  // namespace boardsim::debug
