// Translates guest blocks to x86-64 code and keeps them linked.
//
// A block is translated the first time the interpreter enters it (see
// block_plan.h for how far it goes). Its code first adds the block's length
// to the instruction count and returns untouched when that would pass the
// stop count, so limits, stop requests and counts stay exactly as in the
// interpreter. Guest registers the block uses live in host registers and are
// written back at every exit. Anything the code does not do itself (device
// accesses, faults, overflow traps, stores into pages with predecoded code,
// coprocessor 0, a jump to itself) leaves before that instruction with the
// exact state, and the interpreter executes it.
//
// A direct jump to another block leaves through a stub until it is linked:
// then it goes straight to the other block's code. Links into a page are
// undone when the page's predecoded code is dropped. Indirect jumps look
// their destination up in a small table of translated blocks.
//
// Without x86-64 or executable memory nothing is translated.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "code_space.h"
#include "emitter.h"

namespace boardsim::translator {

// Decoded::host of an entry whose block has no host code.
inline const void* const kNoHostCode = reinterpret_cast<const void*>(1);

class Translator {
 public:
  // Offsets relative to `state`: of the uint64_t stop count, and of the bool
  // a stop request sets.
  Translator(bool enabled, CpuState& state, uint8_t* ram, const uint8_t* code_flags,
             int32_t stop_count_offset, int32_t stop_flag_offset);

  bool available() const { return space_.available(); }
  bool full() const { return space_.full(); }
  uint64_t blocks_translated() const { return translated_; }

  // Host code for the block starting at `entry`, kNoHostCode when it has
  // none, or null when the code space is full.
  const void* translate(const Decoded* entry);
  HostExit run(const void* code) { return space_.enter(state_, code); }

  // Aims a direct jump at the translated block at `pc`.
  void link(uint8_t* site, uint32_t pc);
  // Lets indirect jumps to `pc` go straight to its translated block.
  void remember_indirect(uint32_t pc, const void* code);

  // The predecoded page at `vaddr` is dropped: undoes the links into its blocks.
  void drop_page(uint32_t vaddr);
  // Forgets every block; only when no predecoded page is left.
  void clear();

 private:
  struct Block {
    const void* code;
    std::vector<ChainSite> incoming;
  };
  static constexpr uint32_t kIndirectEntries = 4096;
  static uint32_t indirect_index(uint32_t pc) { return (pc >> 2) & (kIndirectEntries - 1); }
  static IndirectEntry empty_indirect(uint32_t index);
  void forget_indirect();

  CpuState& state_;
  uint64_t translated_ = 0;
  CodeSpace space_;
  EmitContext context_;
  std::vector<IndirectEntry> indirect_;
  std::unordered_map<uint32_t, Block> blocks_;                       // by guest pc
  std::unordered_map<uint32_t, std::vector<uint32_t>> page_blocks_;  // guest pcs by page
  std::unordered_map<uint8_t*, uint8_t*> stubs_;                     // site -> its stub
};

}  // namespace boardsim::translator
