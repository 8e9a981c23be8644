/*
 * Emits planned blocks into the code space, records them, and undoes the references to a block
 * when it goes. block_of_slot_ leads from a block's start to its record, and the placed_ lists
 * lead there from an address inside it. forget() takes down one block for reclaim, drop_page and
 * set_store_checks. It leaves the block's placed_ entry behind, so readers compare code pointers
 * to tell a live entry from a stale one.
 */
#include "translator.h"

#include <algorithm>
#include <cstring>

#include "../cpu_state.h"
#include "block_plan.h"

namespace boardsim::translator {

Translator::Translator(const TranslatorConfig& config, CpuState& state, uint8_t* ram,
                       const uint8_t* code_flags, int32_t stop_count_offset, int32_t stop_flag_offset)
    : state_(state),
      warm_up_(std::min(config.warm_up, kMaxWarmUp)),
      space_(config.enabled, config.code_bytes, ram, stop_count_offset),
      indirect_(kIndirectEntries) {
  forget_indirect();
  context_.exit = space_.exit_routine();
  context_.code_flags = code_flags;
  context_.indirect_table = indirect_.data();
  context_.indirect_mask = kIndirectEntries - 1;
  context_.stop_flag_offset = stop_flag_offset;
  if (!space_.available()) return;
  block_of_slot_ = std::make_unique_for_overwrite<uint32_t[]>(space_.slots());
  watched_ = watch_store_faults(this);
}

Translator::~Translator() {
  if (watched_) unwatch_store_faults(this);
}

const void* Translator::store_fault_exit(uintptr_t pc) const {
  const uint8_t* const at = space_.written(pc);
  if (!space_.holds_block_code(at)) return nullptr;
  const uint32_t id = block_holding(at);
  if (id == kNone) return nullptr;
  const std::vector<StoreFault>& stores = blocks_[id].stores;
  // The search needs the stores in ascending address order. Only an exact match is a store; the
  // block's other instructions yield null.
  const auto it = std::lower_bound(stores.begin(), stores.end(), at,
                                   [](const StoreFault& f, const uint8_t* a) { return f.store < a; });
  return it != stores.end() && it->store == at ? space_.runnable(it->exit) : nullptr;
}

const void* Translator::translate(Decoded* entry) {
  const BlockPlan plan = plan_block(entry);
  if (plan.body.empty()) return kNoHostCode;
  ExecutionCounts::BlockCounters* const counters = counters_for(plan);
  // A failed emit with less than a full block's room reclaims a region and tries again; with full
  // room it gives up, which ends the loop. The counters are made once, before it, so retries share
  // them.
  for (;;) {
    const size_t room = std::min(space_.room(), space_.block_room());
    EmittedBlock block = emit_block(plan, context_, space_.next(), room, counters);
    if (block.code) {
      space_.commit(block.size);
      ++translated_;
      const uint32_t id = new_block(block.code, entry);
      blocks_[id].counters = counters;
      blocks_[id].stores = std::move(block.store_faults);
      block_of_slot_[space_.slot_of(block.code)] = id;
      // Appending must keep the region's list in address order, because block_holding searches it
      // by halves.
      placed_[space_.region_of(block.code)].push_back({block.code, id});
      return block.code;
    }
    // Larger than any block should be: left to the interpreter.
    if (room >= space_.block_room()) {
      if (counters) counts_->retire(counters);
      return kNoHostCode;
    }
    reclaim(space_.reclaim_next_region());
  }
}

// Coverage: the instructions in the order the block runs them, and where its
// closing conditional branch (if any) hands over.
ExecutionCounts::BlockCounters* Translator::counters_for(const BlockPlan& plan) {
  if (!counts_) return nullptr;
  std::vector<uint32_t> pcs;
  pcs.reserve(plan.body.size());
  for (const Decoded* d : plan.body) pcs.push_back(d->pc);
  // The branch is second to last, with its delay slot after it. For a branch at 0x1000 the slot is
  // 0x1004 and the address handed over is 0x1008.
  const Decoded* const branch = plan.end == BlockPlan::End::Branch ? plan.body.end()[-2] : nullptr;
  const bool conditional = branch && (handler_facts(branch->kind) & kConditional);
  return counts_->add_block(std::move(pcs), conditional ? branch->pc + 8 : 0);
}

uint32_t Translator::new_block(const uint8_t* code, Decoded* entry) {
  uint32_t id;
  if (free_blocks_.empty()) {
    id = static_cast<uint32_t>(blocks_.size());
    blocks_.emplace_back();
  } else {
    id = free_blocks_.back();
    free_blocks_.pop_back();
  }
  blocks_[id].code = code;
  blocks_[id].entry = entry;
  return id;
}

// Takes the last block starting at or before `at`: with blocks at 0x100 and 0x180, 0x17C gives the
// first. A record that was freed or reused no longer has the same code pointer and gives kNone.
uint32_t Translator::block_holding(const uint8_t* at) const {
  const std::vector<Placed>& placed = placed_[space_.region_of(at)];
  const auto after = std::upper_bound(placed.begin(), placed.end(), at,
                                      [](const uint8_t* a, const Placed& p) { return a < p.code; });
  if (after == placed.begin()) return kNone;
  const Placed& p = *(after - 1);
  return blocks_[p.block].code == p.code ? p.block : kNone;
}

void Translator::link(uint8_t* site, const void* code) {
  const uint32_t from = block_holding(site);
  // The jumping block may be gone by now, since translating the destination can reclaim its
  // region.
  if (from == kNone) return;
  int32_t rel;
  std::memcpy(&rel, site, 4);
  // The displacement counts from the byte after its four: a site at 0x100 holding 0x20 leads to a
  // stub at 0x124. It must be read before aim() overwrites it, as forget() needs the stub to undo
  // the link.
  uint8_t* const stub = site + 4 + rel;
  const uint32_t to = block_at(code);
  CodeSpace::aim(site, code);
  blocks_[to].incoming.push_back({site, stub});
  blocks_[from].outgoing.push_back({site, to});
}

void Translator::remember_indirect(uint32_t pc, const void* code) {
  indirect_[indirect_index(pc)] = {pc, 0, space_.runnable(code)};
}

void Translator::forget(uint32_t id) {
  Block& b = blocks_[id];
  if (!b.code) return;
  for (const ChainSite& s : b.incoming) CodeSpace::aim(s.site, s.stub);
  // Takes this block's jumps off their destinations' lists; otherwise forgetting a destination
  // later would patch code that is no longer this block's.
  for (const Link& l : b.outgoing) {
    std::vector<ChainSite>& in = blocks_[l.block].incoming;
    in.erase(std::remove_if(in.begin(), in.end(), [&](const ChainSite& s) { return s.site == l.site; }),
             in.end());
  }
  const uint32_t pc = b.entry->pc, index = indirect_index(pc);
  // Another pc may have taken the table entry since: 0x1000 and 0x5000 both have index 0x400.
  if (indirect_[index].pc == pc) indirect_[index] = empty_indirect(index);
  b.entry->host = nullptr;  // cold again
  b.code = nullptr;
  b.entry = nullptr;
  b.incoming.clear();
  b.outgoing.clear();
  if (b.counters) counts_->retire(b.counters);
  b.counters = nullptr;
  b.stores.clear();
  free_blocks_.push_back(id);
}

void Translator::reclaim(unsigned region) {
  ++reclaimed_;
  for (const Placed& p : placed_[region])
    if (blocks_[p.block].code == p.code) forget(p.block);
  placed_[region].clear();
}

void Translator::drop_page(Decoded* entries, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const void* host = entries[i].host;
    if (!has_code(host)) continue;
    const uint32_t id = block_at(host);
    if (blocks_[id].code == host) forget(id);
  }
}

// Code emitted under the old setting has the wrong checks, so it all goes. It is forgotten block
// by block because the predecoded entries live on and their host pointers must be reset.
void Translator::set_store_checks(bool on) {
  if (on == context_.check_stores) return;
  context_.check_stores = on;
  for (unsigned r = 0; r < CodeSpace::kRegions; ++r)
    for (const Placed& p : placed_[r])
      if (blocks_[p.block].code == p.code) forget(p.block);
}

// Unlike forget(), this does not reset the entries' host pointers, so no entry may be used
// afterwards with the old ones.
void Translator::clear() {
  for (const Block& b : blocks_)
    if (b.code && b.counters) counts_->retire(b.counters);
  blocks_.clear();
  free_blocks_.clear();
  for (std::vector<Placed>& p : placed_) p.clear();
  forget_indirect();
  space_.clear();
}

// An empty entry holds a pc that belongs to another entry, so that no jump
// destination matches it (pc 0 would: a jump to address 0 would call null).
IndirectEntry Translator::empty_indirect(uint32_t index) {
  // Entry 5 gets pc 24, which has index 6; the last entry wraps round to pc 0, which has index 0.
  return {((index + 1) % kIndirectEntries) << 2, 0, nullptr};
}

void Translator::forget_indirect() {
  for (uint32_t i = 0; i < kIndirectEntries; ++i) indirect_[i] = empty_indirect(i);
}

}  // namespace boardsim::translator
