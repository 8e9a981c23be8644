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
  // Instructions the block counts on entry (the entry's blocklen): the
  // translated ones and any left to the interpreter.
  unsigned length = 0;
  std::vector<const Decoded*> body;
  End end = End::Interpret;

  uint32_t pc_of(unsigned index) const { return pc + 4 * index; }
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
