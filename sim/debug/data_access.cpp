#include "data_access.h"

#include "isa.h"

namespace boardsim::debug {

std::optional<DataAccess> data_access(const CpuState& cpu, uint32_t word) {
  const Instruction in = decode(word);
  const OpInfo& info = op_info(in.op);
  if (!info.has_any(kLoad | kStore)) return std::nullopt;
  const uint32_t addr = cpu.r[in.rs] + static_cast<uint32_t>(in.simm());
  // The unaligned halves touch part of the aligned word holding addr.
  const bool unaligned_half = info.has_any(kLeft | kRight);
  return DataAccess{unaligned_half ? addr & ~3u : addr, info.access_size(), info.has(kStore)};
}

}  // namespace boardsim::debug
