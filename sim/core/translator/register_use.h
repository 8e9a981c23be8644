// Which guest registers an instruction reads and writes (from the
// instruction table), and which of a block's registers live in host
// registers while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "block_plan.h"

namespace boardsim::translator {

// Guest registers 1-31 as bits; $zero and the write sink never appear.
using RegisterSet = RegisterBits;

struct RegisterUse {
  RegisterSet reads = 0, writes = 0;
};
RegisterUse register_use(const Decoded& d);

inline constexpr unsigned kHostRegisters = 9;
inline constexpr int kInMemory = -1;
// v0, v1, a0-a3, sp and ra, the registers compiled code uses most, stay in the
// first host registers across linked blocks: loaded when translated code is
// entered and stored when it returns, never in between. The other host
// registers are allocated per block.
inline constexpr unsigned kGlobalRegisters[] = {2, 3, 4, 5, 6, 7, 29, 31};
inline constexpr unsigned kGlobalCount = std::size(kGlobalRegisters);
inline constexpr RegisterSet kGlobalSet =
    (1u << 31) | (1u << 29) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7);

struct RegisterMap {
  // Host register slot (0..kHostRegisters-1) of each guest register, or
  // kInMemory. Slots 0..kGlobalCount-1 belong to kGlobalRegisters.
  std::array<int, 32> slot;
  // Guest registers in per-block host registers that the block reads before
  // it writes them: loaded when the block is entered.
  RegisterSet live_in = 0;
  // Guest registers in per-block host registers.
  RegisterSet local = 0;
  // Global registers the block does not use, whose host registers it
  // borrows: stored on entry, loaded again at every exit.
  RegisterSet evicted = 0;
};

// Host register slot of a global register.
int global_slot(unsigned reg);

// The block's most used other registers get the remaining host registers.
RegisterMap allocate_registers(const BlockPlan& plan);

}  // namespace boardsim::translator
