#include "block_plan.h"

namespace boardsim::translator {

bool is_branch(HandlerKind kind) { return handler_facts(kind) & kBranch; }

bool translatable(HandlerKind kind) {
  return kind == HandlerKind::nop || (kind < HandlerKind::nop && !(handler_facts(kind) & kInterpreted));
}

namespace {

bool static_target(HandlerKind kind) { return !(handler_facts(kind) & kIndirect); }

}  // namespace

bool loops_to_itself(const BlockPlan& plan) {
  if (plan.end != BlockPlan::End::Branch) return false;
  const Decoded& b = *plan.body[plan.body.size() - 2];
  return static_target(b.kind) && b.imm == plan.pc;
}

bool BlockPlan::joins_at(unsigned index) const {
  for (unsigned j : joins)
    if (j == index) return true;
  return false;
}

namespace {

constexpr unsigned kMaxParts = 4;

// The target of a jump that always goes there (j, jal, b), or 0.
uint32_t unconditional_target(const Decoded& d) {
  const uint32_t facts = handler_facts(d.kind);
  if ((facts & kBranch) && !(facts & (kConditional | kIndirect))) return d.imm;
  if (d.kind == HandlerKind::beq && d.rs == d.rt) return d.imm;  // b, as assemblers write it
  return 0;
}

}  // namespace

BlockPlan plan_block(const Decoded* entry) {
  BlockPlan plan;
  plan.pc = entry->pc;
  const Decoded* const page = entry - ((entry->pc & 0xFFF) >> 2);
  const Decoded* part = entry;
  for (unsigned parts = 1;; ++parts) {
    const unsigned length = part->blocklen;
    plan.length += length;
    const Decoded* next_part = nullptr;
    for (unsigned k = 0; k < length && !next_part; ++k) {
      const Decoded& d = part[k];
      plan.next_pc = d.pc;
      if (!translatable(d.kind)) return plan;
      if (!is_branch(d.kind)) {
        plan.body.push_back(&d);
        continue;
      }
      // The delay slot must lie on this page and be an ordinary instruction;
      // a branch to itself may be the end of the program, which the
      // interpreter recognises.
      const Decoded& slot = part[k + 1];
      if (k + 2 != length || slot.kind == HandlerKind::page_end || !translatable(slot.kind) ||
          is_branch(slot.kind) || (static_target(d.kind) && d.imm == d.pc))
        return plan;
      const uint32_t target = unconditional_target(d);
      bool join = target != 0 && target != plan.pc && (target >> 12) == (d.pc >> 12) && parts < kMaxParts;
      for (const Decoded* b : plan.body) join = join && b->pc != target;
      plan.body.push_back(&d);
      plan.body.push_back(&slot);
      if (!join) {
        plan.end = BlockPlan::End::Branch;
        return plan;
      }
      plan.joins.push_back(static_cast<unsigned>(plan.body.size() - 2));
      next_part = page + ((target & 0xFFF) >> 2);
    }
    if (!next_part) {  // ran off the end of the page
      plan.end = BlockPlan::End::Successor;
      plan.next_pc = part->pc + 4 * length;
      return plan;
    }
    part = next_part;
  }
}

}  // namespace boardsim::translator
