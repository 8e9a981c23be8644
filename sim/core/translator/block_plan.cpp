#include "block_plan.h"

namespace boardsim::translator {

bool is_branch(HandlerKind kind) {
  switch (kind) {
    case HandlerKind::beq:
    case HandlerKind::bne:
    case HandlerKind::blez:
    case HandlerKind::bgtz:
    case HandlerKind::bltz:
    case HandlerKind::bgez:
    case HandlerKind::bltzal:
    case HandlerKind::bgezal:
    case HandlerKind::j:
    case HandlerKind::jal:
    case HandlerKind::jr:
    case HandlerKind::jalr:
      return true;
    default:
      return false;
  }
}

bool translatable(HandlerKind kind) {
  switch (kind) {
    case HandlerKind::syscall:
    case HandlerKind::break_:
    case HandlerKind::mfc0:
    case HandlerKind::mtc0:
    case HandlerKind::rfe:
    case HandlerKind::cop_unusable:
    case HandlerKind::reserved:
    case HandlerKind::page_end:
    case HandlerKind::count_:
      return false;
    default:
      return true;
  }
}

namespace {

bool static_target(HandlerKind kind) { return kind != HandlerKind::jr && kind != HandlerKind::jalr; }

}  // namespace

bool loops_to_itself(const BlockPlan& plan) {
  if (plan.end != BlockPlan::End::Branch) return false;
  const Decoded& b = *plan.body[plan.body.size() - 2];
  return static_target(b.kind) && b.imm == plan.pc;
}

BlockPlan plan_block(const Decoded* entry) {
  BlockPlan plan;
  plan.pc = entry->pc;
  plan.length = entry->blocklen;
  for (unsigned k = 0; k < plan.length; ++k) {
    const Decoded& d = entry[k];
    if (!translatable(d.kind)) return plan;
    if (!is_branch(d.kind)) {
      plan.body.push_back(&d);
      continue;
    }
    // The delay slot must lie on this page and be an ordinary instruction;
    // a branch to itself may be the end of the program, which the
    // interpreter recognises.
    const Decoded& slot = entry[k + 1];
    if (k + 2 != plan.length || slot.kind == HandlerKind::page_end || !translatable(slot.kind) ||
        is_branch(slot.kind) || (static_target(d.kind) && d.imm == d.pc))
      return plan;
    plan.body.push_back(&d);
    plan.body.push_back(&slot);
    plan.end = BlockPlan::End::Branch;
    return plan;
  }
  plan.end = BlockPlan::End::Successor;
  return plan;
}

}  // namespace boardsim::translator
