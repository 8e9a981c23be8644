#include "data_access.h"

#include "isa.h"

namespace boardsim::debug {

std::optional<DataAccess> data_access(const CpuState& cpu, uint32_t word) {
  const Instruction in = decode(word);
  const OpInfo& info = op_info(in.op);
  if (info.format != Format::Mem) return std::nullopt;
  const uint32_t addr = cpu.r[in.rs] + static_cast<uint32_t>(in.simm());
  switch (in.op) {
    case Op::lb:
    case Op::lbu:
    case Op::sb:
      return DataAccess{addr, 1, in.op == Op::sb};
    case Op::lh:
    case Op::lhu:
    case Op::sh:
      return DataAccess{addr, 2, in.op == Op::sh};
    case Op::lw:
    case Op::sw:
      return DataAccess{addr, 4, in.op == Op::sw};
    // The unaligned halves touch part of the aligned word holding addr.
    default:
      return DataAccess{addr & ~3u, 4, (info.flags & kStore) != 0};
  }
}

}  // namespace boardsim::debug
