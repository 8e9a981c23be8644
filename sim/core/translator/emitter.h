// x86-64 code for one planned block, written with xbyak straight into the
// executable arena at its final address.
//
// Host registers while translated code runs: rbx holds the CpuState, r12 the
// instruction count plus (UINT64_MAX - the stop count at entry), so that a
// block that would pass the stop count carries when it adds its length; r15
// the host address of RAM less its guest base; eax, ecx and edx are scratch;
// esi, edi, ebp, r8d-r11d, r13d and r14d hold guest registers (see
// register_use.h). Stores go to RAM unchecked for predecoded code: the pages
// that hold it are read-only for the host, and a store into one faults
// (store_faults.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_plan.h"
#include "execution_counts.h"

namespace boardsim::translator {

// Why translated code returned (in rax; rdx holds the patch site for Jump).
enum class HostExitKind : uint64_t {
  Interpret = 0,  // the interpreter goes on at CpuState::pc (a delay slot if so marked)
  TooLong = 1,    // the block at pc would pass the stop count: nothing of it ran
  Jump = 2,       // a block ended; continue at pc. With a site: a direct jump to link
};

struct IndirectEntry {
  uint32_t pc;
  uint32_t unused;
  const void* code;
};

struct EmitContext {
  const void* exit;  // returns to the caller of the translated code
  // Stores test the flags of their page and leave where any is set.
  bool check_stores = false;
  const uint8_t* code_flags;  // CodeCache::code_flags(), in the lowest 2 GiB
  const IndirectEntry* indirect_table;
  uint32_t indirect_mask;    // entries - 1
  int32_t stop_flag_offset;  // from the CpuState to the bool set by stop requests
};

// A direct jump to another block: `site` is its rel32 field, aimed at
// `stub` (the way back to the caller) until it is linked.
struct ChainSite {
  uint8_t* site;
  uint8_t* stub;
};

// A store of the block's and where its code goes on when the store faults.
struct StoreFault {
  const uint8_t* store;
  const uint8_t* exit;
};

struct EmittedBlock {
  uint8_t* code = nullptr;
  size_t size = 0;
  std::vector<ChainSite> sites;
  std::vector<StoreFault> store_faults;  // in the order of their addresses
};

// No code (null) when it does not fit into `room` bytes. With `counters`
// the code counts its entries, side exits and the fall-through of its
// closing conditional branch there (for coverage).
EmittedBlock emit_block(const BlockPlan& plan, const EmitContext& context, uint8_t* at, size_t room,
                        ExecutionCounts::BlockCounters* counters = nullptr);

}  // namespace boardsim::translator
