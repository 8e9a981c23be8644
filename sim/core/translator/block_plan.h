// Front end of the translator: which instructions of a block starting at a
// given entry become host code, and how the translated part ends.
#pragma once

#include <cstdint>
#include <vector>

#include "../code_cache.h"

namespace boardsim::translator {

struct BlockPlan {
  enum class End {
    Successor,  // ran off the end of its page: continue at `pc + 4 * length`
    Branch,     // the last two instructions are a branch and its delay slot
    Interpret,  // leave before instruction `body.size()` for the interpreter
  };
  uint32_t pc = 0;
  // Instructions the block counts on entry: the translated ones and any left
  // to the interpreter (the blocklen of each part, below).
  unsigned length = 0;
  // In the order they run. An unconditional jump within the page does not
  // end the block: its target's block follows its delay slot (a join).
  std::vector<const Decoded*> body;
  std::vector<unsigned> joins;  // indices of those jumps in body
  End end = End::Interpret;
  // Successor: where the block goes on; Interpret: the instruction left.
  uint32_t next_pc = 0;

  uint32_t pc_of(unsigned index) const { return index < body.size() ? body[index]->pc : next_pc; }
  bool joins_at(unsigned index) const;
};

// Instructions the emitter has host code for (everything but the ones that
// switch modes, trap unconditionally or touch coprocessor 0).
bool translatable(HandlerKind kind);
bool is_branch(HandlerKind kind);

// True when the block ends with a branch or jump back to its own start.
bool loops_to_itself(const BlockPlan& plan);

// `entry` points into its page's entries, which end with the page_end sentinel.
BlockPlan plan_block(const Decoded* entry);

}  // namespace boardsim::translator
