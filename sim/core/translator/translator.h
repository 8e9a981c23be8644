// Translates guest blocks to x86-64 code and keeps them linked.
//
// Execution is tiered: a block is interpreted until it has run `warm_up`
// times (counted in its entry's Decoded::host), and translated the next time
// it is entered, so code that runs only a few times never costs a
// translation (see block_plan.h for how far a block goes). Its code first
// adds the block's length to the instruction count and returns untouched
// when that would pass the stop count, so limits, stop requests and counts
// stay exactly as in the interpreter. Guest registers the block uses live in
// host registers and are written back at every exit. Anything the code does
// not do itself (device accesses, faults, overflow traps, stores into pages
// with predecoded code, coprocessor 0, a jump to itself) leaves before that
// instruction with the exact state, and the interpreter executes it.
//
// A direct jump to another block leaves through a stub until it is linked:
// then it goes straight to the other block's code. Links into a block are
// undone when it is dropped: when its page's predecoded code is dropped, or
// when the region of the code space it lives in is reclaimed for new code
// (the oldest region first; its blocks count their runs from zero again).
// Indirect jumps look their destination up in a small table of translated
// blocks. Stores are not checked for predecoded code: a store into a page
// that holds some faults, and goes to its side exit (store_faults.h).
//
// Without x86-64 or executable memory nothing is translated.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "code_space.h"
#include "emitter.h"
#include "store_faults.h"

namespace boardsim::translator {

// Decoded::host of a block's entry: below kFirstCode it is not code. Values
// up to the warm-up count are the runs interpreted so far (0 as predecoded).
inline constexpr uintptr_t kFirstCode = 0x10000;
inline constexpr unsigned kMaxWarmUp = 0xFFFE;
// The block has no host code (nothing of it can be translated).
inline const void* const kNoHostCode = reinterpret_cast<const void*>(kFirstCode - 1);
inline bool has_code(const void* host) { return reinterpret_cast<uintptr_t>(host) >= kFirstCode; }

struct TranslatorConfig {
  bool enabled = true;
  // Runs a block is interpreted before it is translated (at most kMaxWarmUp).
  unsigned warm_up = 0;
  size_t code_bytes = CodeSpace::kDefaultSize;
};

class Translator : public FaultTarget {
 public:
  // Offsets relative to `state`: of the uint64_t stop count, and of the bool
  // a stop request sets.
  Translator(const TranslatorConfig& config, CpuState& state, uint8_t* ram, const uint8_t* code_flags,
             int32_t stop_count_offset, int32_t stop_flag_offset);
  ~Translator() override;
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  bool available() const { return space_.available() && watched_; }
  CodeSpace::Placement placement() const { return space_.placement(); }
  uint64_t blocks_translated() const { return translated_; }
  uint64_t regions_reclaimed() const { return reclaimed_; }
  // Blocks translated from now on count their runs into `counts` (null: not at all).
  void count_execution(ExecutionCounts* counts) { counts_ = counts; }

  // True while the block whose entry holds `host` is still warming up.
  bool cold(const void* host) const { return reinterpret_cast<uintptr_t>(host) <= warm_up_; }
  // Counts a run of a cold block, translating it once it is warm; returns
  // the entry's new Decoded::host.
  const void* warm_up(Decoded* entry) {
    const uintptr_t runs = reinterpret_cast<uintptr_t>(entry->host);
    entry->host = runs < warm_up_ ? reinterpret_cast<const void*>(runs + 1) : translate(entry);
    return entry->host;
  }
  // Host code for the block starting at `entry`, or kNoHostCode when it has
  // none. Reclaims the oldest region when the current one is full.
  const void* translate(Decoded* entry);
  HostExit run(const void* code) { return space_.enter(state_, code); }

  // Aims the direct jump at `site` (still aimed at its stub) at a block's code.
  void link(uint8_t* site, const void* code);
  // Lets indirect jumps to `pc` go straight to its translated block.
  void remember_indirect(uint32_t pc, const void* code);

  // The predecoded page with these entries is dropped: so are its blocks.
  void drop_page(Decoded* entries, unsigned count);
  // Forgets every block; only when no predecoded page is left.
  void clear();
  // With checks, translated stores test the page's flags (CodeCache::code_flags)
  // and leave for the interpreter where any is set: while store watches exist.
  // Forgets every block when that changes.
  void set_store_checks(bool on);

  const void* store_fault_exit(uintptr_t pc) const override;

 private:
  struct Link {
    uint8_t* site;
    uint32_t block;  // the block it is aimed at
  };
  struct Block {
    const uint8_t* code = nullptr;  // null: a free record
    Decoded* entry = nullptr;
    std::vector<ChainSite> incoming;                     // linked jumps into this block
    std::vector<Link> outgoing;                          // this block's linked jumps
    ExecutionCounts::BlockCounters* counters = nullptr;  // coverage
    std::vector<StoreFault> stores;
  };
  struct Placed {  // blocks of a region in the order of their addresses
    const uint8_t* code;
    uint32_t block;
  };
  static constexpr uint32_t kIndirectEntries = 4096;
  static uint32_t indirect_index(uint32_t pc) { return (pc >> 2) & (kIndirectEntries - 1); }
  static IndirectEntry empty_indirect(uint32_t index);
  void forget_indirect();

  uint32_t new_block(const uint8_t* code, Decoded* entry);
  uint32_t block_at(const void* code) const { return block_of_slot_[space_.slot_of(code)]; }
  // The live block whose code holds `at`, or kNone.
  uint32_t block_holding(const uint8_t* at) const;
  void reclaim(unsigned region);
  void forget(uint32_t block);
  ExecutionCounts::BlockCounters* counters_for(const BlockPlan& plan);

  static constexpr uint32_t kNone = UINT32_MAX;
  CpuState& state_;
  ExecutionCounts* counts_ = nullptr;
  uintptr_t warm_up_;
  uint64_t translated_ = 0, reclaimed_ = 0;
  CodeSpace space_;
  bool watched_ = false;
  EmitContext context_;
  std::vector<IndirectEntry> indirect_;
  std::vector<Block> blocks_;
  std::vector<uint32_t> free_blocks_;
  std::vector<Placed> placed_[CodeSpace::kRegions];
  std::unique_ptr<uint32_t[]> block_of_slot_;  // by CodeSpace::slot_of
};

}  // namespace boardsim::translator
