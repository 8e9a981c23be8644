// The data memory access an instruction is about to make, worked out from
// the instruction word and the registers before it executes.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu_state.h"

namespace boardsim::debug {

struct DataAccess {
  uint32_t addr;
  uint32_t size;
  bool store;
};

// nullopt for instructions that access no data memory.
std::optional<DataAccess> data_access(const CpuState& cpu, uint32_t word);

}  // namespace boardsim::debug
