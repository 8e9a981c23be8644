#include "translator.h"

#include <algorithm>

#include "../cpu_state.h"
#include "block_plan.h"

namespace boardsim::translator {

Translator::Translator(bool enabled, CpuState& state, uint8_t* ram, const uint8_t* code_flags,
                       int32_t stop_count_offset, int32_t stop_flag_offset)
    : state_(state), space_(enabled, ram, stop_count_offset), indirect_(kIndirectEntries) {
  forget_indirect();
  context_.exit = space_.exit_routine();
  context_.code_flags = code_flags;
  context_.indirect_table = indirect_.data();
  context_.indirect_mask = kIndirectEntries - 1;
  context_.stop_flag_offset = stop_flag_offset;
}

const void* Translator::translate(const Decoded* entry) {
  if (full()) return nullptr;
  const BlockPlan plan = plan_block(entry);
  if (plan.body.empty()) return kNoHostCode;
  const EmittedBlock block = emit_block(plan, context_, space_.next(), CodeSpace::kBlockRoom);
  if (!block.code) return kNoHostCode;  // larger than any block should be: leave it to the interpreter
  space_.commit(block.size);
  ++translated_;
  for (const ChainSite& s : block.sites) stubs_[s.site] = s.stub;
  blocks_[plan.pc] = Block{block.code, {}};
  page_blocks_[plan.pc >> 12].push_back(plan.pc);
  return block.code;
}

void Translator::link(uint8_t* site, uint32_t pc) {
  const auto block = blocks_.find(pc);
  const auto stub = stubs_.find(site);
  if (block == blocks_.end() || stub == stubs_.end()) return;
  CodeSpace::aim(site, block->second.code);
  block->second.incoming.push_back({site, stub->second});
}

void Translator::remember_indirect(uint32_t pc, const void* code) {
  indirect_[indirect_index(pc)] = {pc, 0, code};
}

void Translator::drop_page(uint32_t vaddr) {
  const auto page = page_blocks_.find(vaddr >> 12);
  if (page == page_blocks_.end()) return;
  for (uint32_t pc : page->second) {
    const auto block = blocks_.find(pc);
    if (block == blocks_.end()) continue;
    for (const ChainSite& s : block->second.incoming) CodeSpace::aim(s.site, s.stub);
    const uint32_t index = indirect_index(pc);
    if (indirect_[index].pc == pc) indirect_[index] = empty_indirect(index);
    blocks_.erase(block);
  }
  page_blocks_.erase(page);
}

void Translator::clear() {
  blocks_.clear();
  page_blocks_.clear();
  stubs_.clear();
  forget_indirect();
  space_.clear();
}

// An empty entry holds a pc that belongs to another entry, so that no jump
// destination matches it (pc 0 would: a jump to address 0 would call null).
IndirectEntry Translator::empty_indirect(uint32_t index) {
  return {((index + 1) % kIndirectEntries) << 2, 0, nullptr};
}

void Translator::forget_indirect() {
  for (uint32_t i = 0; i < kIndirectEntries; ++i) indirect_[i] = empty_indirect(i);
}

}  // namespace boardsim::translator
