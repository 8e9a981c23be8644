// Encodes the few MIPS-I instructions the harnesses' fixed guest programs
// use, and resets a machine to a program of words at the start of RAM.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine.h"

namespace boardsim::fuzz {

namespace mips {
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr uint32_t lw(uint32_t rt, uint32_t base, uint32_t off) { return i_type(0x23, base, rt, off); }
constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t off) { return i_type(0x2B, base, rt, off); }
constexpr uint32_t sb(uint32_t rt, uint32_t base, uint32_t off) { return i_type(0x28, base, rt, off); }
// Branch offsets count instructions from the delay slot.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) {
  return i_type(0x04, rs, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) {
  return i_type(0x05, rs, rt, static_cast<uint32_t>(off));
}
constexpr uint32_t nop() { return 0; }
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, t3 = 11, a0 = 4;
}  // namespace mips

// RAM cleared, the words at 0x40000000, the machine as after construction.
inline void load_program(Machine& m, const MachineState& fresh, const std::vector<uint32_t>& words) {
  m.ram().clear();
  ElfImage image;
  image.entry = Ram::kBase;
  ElfSegment segment;
  segment.vaddr = Ram::kBase;
  segment.bytes.resize(words.size() * 4);
  if (!words.empty()) std::memcpy(segment.bytes.data(), words.data(), segment.bytes.size());
  segment.memsz = static_cast<uint32_t>(segment.bytes.size());
  image.segments.push_back(std::move(segment));
  m.load(image);
  m.restore_state(fresh);
}

}  // namespace boardsim::fuzz
