// Which guest registers an instruction reads and writes, and which of a
// block's registers live in host registers while it runs.
#pragma once

#include <array>
#include <cstdint>

#include "block_plan.h"

namespace boardsim::translator {

// Guest registers 1-31 as bits; $zero and the write sink never appear.
using RegisterSet = uint32_t;

struct RegisterUse {
  RegisterSet reads = 0, writes = 0;
};
RegisterUse register_use(const Decoded& d);

inline constexpr unsigned kHostRegisters = 8;
inline constexpr int kInMemory = -1;

struct RegisterMap {
  // Host register slot (0..kHostRegisters-1) of each guest register, or kInMemory.
  std::array<int, 32> slot;
  // Guest registers held in host registers that the block reads before it
  // writes them: loaded when the block is entered.
  RegisterSet live_in = 0;
  RegisterSet allocated = 0;
};

// The most used registers of the block get host registers.
RegisterMap allocate_registers(const BlockPlan& plan);

}  // namespace boardsim::translator
