/*
 * Matches raw MIPS-I words against a mask/match table and renders them as assembly text. decode()
 * splits a word into its fields and scans the table for the operation. disassemble() calls
 * decode(), takes the operand layout from op_info(), and prints branches through branch_target().
 * The file holds constant tables and no mutable state, so calls need no particular order.
 */
#include "isa.h"

#include <array>
#include <cstdio>

namespace boardsim {
namespace {

constexpr uint32_t kPrimary = 0xFC000000;
// blez and bgtz use this mask too: their match values leave rt at zero, so the same opcode with a
// nonzero rt decodes as reserved.
constexpr uint32_t kRegImm = 0xFC1F0000;      // opcode + rt selects the branch
constexpr uint32_t kSpecial = 0xFC0007FF;     // opcode + sa + funct
constexpr uint32_t kShiftConst = 0xFFE0003F;  // rs must be zero
constexpr uint32_t kMoveFrom = 0xFFFF07FF;    // mfhi/mflo: rs, rt, sa zero
constexpr uint32_t kMoveTo = 0xFC1FFFFF;      // mthi/mtlo/jr: rt, rd, sa zero
constexpr uint32_t kMulDiv = 0xFC00FFFF;      // rd, sa zero
constexpr uint32_t kTrapCode = 0xFC00003F;    // code field is free
constexpr uint32_t kCop0Move = 0xFFE007FF;    // low 11 bits zero

// No word satisfies two rows, because rows that share an opcode differ in funct, rt or rs under
// their masks. Row order therefore does not affect the result; a new row that overlaps another
// would make it matter, since decode() takes the first match.
constexpr Encoding kEncodings[] = {
    {kShiftConst, 0x00000000, Op::sll},
    {kShiftConst, 0x00000002, Op::srl},
    {kShiftConst, 0x00000003, Op::sra},
    {kSpecial, 0x00000004, Op::sllv},
    {kSpecial, 0x00000006, Op::srlv},
    {kSpecial, 0x00000007, Op::srav},
    {kMoveTo, 0x00000008, Op::jr},
    {0xFC1F07FF, 0x00000009, Op::jalr},
    {kTrapCode, 0x0000000C, Op::syscall},
    {kTrapCode, 0x0000000D, Op::break_},
    {kMoveFrom, 0x00000010, Op::mfhi},
    {kMoveTo, 0x00000011, Op::mthi},
    {kMoveFrom, 0x00000012, Op::mflo},
    {kMoveTo, 0x00000013, Op::mtlo},
    {kMulDiv, 0x00000018, Op::mult},
    {kMulDiv, 0x00000019, Op::multu},
    {kMulDiv, 0x0000001A, Op::div},
    {kMulDiv, 0x0000001B, Op::divu},
    {kSpecial, 0x00000020, Op::add},
    {kSpecial, 0x00000021, Op::addu},
    {kSpecial, 0x00000022, Op::sub},
    {kSpecial, 0x00000023, Op::subu},
    {kSpecial, 0x00000024, Op::and_},
    {kSpecial, 0x00000025, Op::or_},
    {kSpecial, 0x00000026, Op::xor_},
    {kSpecial, 0x00000027, Op::nor},
    {kSpecial, 0x0000002A, Op::slt},
    {kSpecial, 0x0000002B, Op::sltu},
    {kRegImm, 0x04000000, Op::bltz},
    {kRegImm, 0x04010000, Op::bgez},
    {kRegImm, 0x04100000, Op::bltzal},
    {kRegImm, 0x04110000, Op::bgezal},
    {kPrimary, 0x08000000, Op::j},
    {kPrimary, 0x0C000000, Op::jal},
    {kPrimary, 0x10000000, Op::beq},
    {kPrimary, 0x14000000, Op::bne},
    {kRegImm, 0x18000000, Op::blez},
    {kRegImm, 0x1C000000, Op::bgtz},
    {kPrimary, 0x20000000, Op::addi},
    {kPrimary, 0x24000000, Op::addiu},
    {kPrimary, 0x28000000, Op::slti},
    {kPrimary, 0x2C000000, Op::sltiu},
    {kPrimary, 0x30000000, Op::andi},
    {kPrimary, 0x34000000, Op::ori},
    {kPrimary, 0x38000000, Op::xori},
    {0xFFE00000, 0x3C000000, Op::lui},
    {kCop0Move, 0x40000000, Op::mfc0},
    {kCop0Move, 0x40800000, Op::mtc0},
    {0xFFFFFFFF, 0x42000010, Op::rfe},
    {kPrimary, 0x44000000, Op::cop_unusable},
    {kPrimary, 0x48000000, Op::cop_unusable},
    {kPrimary, 0x4C000000, Op::cop_unusable},
    {kPrimary, 0x80000000, Op::lb},
    {kPrimary, 0x84000000, Op::lh},
    {kPrimary, 0x88000000, Op::lwl},
    {kPrimary, 0x8C000000, Op::lw},
    {kPrimary, 0x90000000, Op::lbu},
    {kPrimary, 0x94000000, Op::lhu},
    {kPrimary, 0x98000000, Op::lwr},
    {kPrimary, 0xA0000000, Op::sb},
    {kPrimary, 0xA4000000, Op::sh},
    {kPrimary, 0xA8000000, Op::swl},
    {kPrimary, 0xAC000000, Op::sw},
    {kPrimary, 0xB8000000, Op::swr},
    {kPrimary, 0xC4000000, Op::cop_unusable},  // lwc1
    {kPrimary, 0xC8000000, Op::cop_unusable},  // lwc2
    {kPrimary, 0xCC000000, Op::cop_unusable},  // lwc3
    {kPrimary, 0xE4000000, Op::cop_unusable},  // swc1
    {kPrimary, 0xE8000000, Op::cop_unusable},  // swc2
    {kPrimary, 0xEC000000, Op::cop_unusable},  // swc3
};

constexpr const char* kRegisterNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Text past 95 characters is cut off. The arguments pass through C varargs, so strings must arrive
// as const char*, not std::string.
std::string format(const char* fmt, auto... args) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

}  // namespace

std::span<const Encoding> encoding_table() { return kEncodings; }

// Every field is extracted whatever the format, so callers must consult the operation to know
// which ones mean something. For 0x8FBF0010 the top six bits match the lw row, rs is 29, rt is 31
// and imm is 0x10, which prints as "lw ra, 16(sp)".
Instruction decode(uint32_t word) {
  Instruction in{};
  in.word = word;
  in.rs = (word >> 21) & 31;
  in.rt = (word >> 16) & 31;
  in.rd = (word >> 11) & 31;
  in.sa = (word >> 6) & 31;
  in.imm = word & 0xFFFF;
  in.index = word & 0x03FFFFFF;
  // Stays in place when no row matches; the table has no row for reserved.
  in.op = Op::reserved;
  for (const Encoding& e : kEncodings) {
    if ((word & e.mask) == e.match) {
      in.op = e.op;
      break;
    }
  }
  return in;
}

// Both forms count from the delay slot at pc + 4. A jump keeps the top four bits of that address,
// so a j at 0x8FFFFFFC lands in the 0x90000000 region. A branch with imm 0xFFFF adds -4 and so
// targets itself. The cast to unsigned makes the arithmetic wrap modulo 2^32. Register jumps have
// no target here, as theirs is in rs.
uint32_t branch_target(const Instruction& in, uint32_t pc) {
  if (op_info(in.op).format == Format::Jump) return ((pc + 4) & 0xF0000000) | (in.index << 2);
  return pc + 4 + (static_cast<uint32_t>(in.simm()) << 2);
}

// The low two opcode bits are the number: 0xC8000000 has opcode 0x32, which gives 2.
unsigned coprocessor_number(uint32_t word) { return (word >> 26) & 3; }

// The mask keeps the index inside the table, so 32 comes out as "zero".
const char* register_name(unsigned reg) { return kRegisterNames[reg & 31]; }

std::string disassemble(uint32_t word, uint32_t pc) {
  const Instruction in = decode(word);
  const OpInfo& info = op_info(in.op);
  const char* m = info.mnemonic;
  const char* rs = register_name(in.rs);
  const char* rt = register_name(in.rt);
  const char* rd = register_name(in.rd);
  switch (info.format) {
    case Format::Shift:
      // The all-zero word decodes as sll zero, zero, 0, the conventional nop.
      if (word == 0) return "nop";
      return format("%s %s, %s, %u", m, rd, rt, in.sa);
    // The shift amount is in rs and is written last, unlike the rs, rt order of Reg3.
    case Format::ShiftV:
      return format("%s %s, %s, %s", m, rd, rt, rs);
    case Format::JumpReg:
      return format("%s %s", m, rs);
    case Format::JumpLinkReg:
      return format("%s %s, %s", m, rd, rs);
    case Format::Code: {
      // The 20-bit code field is shown as two 10-bit halves, and a zero lower half is dropped:
      // 0x0007000D prints "break 7". A zero upper half still prints when the lower one is set, so
      // that the two cannot be confused.
      const unsigned code1 = (word >> 16) & 0x3FF, code2 = (word >> 6) & 0x3FF;
      if (code1 == 0 && code2 == 0) return m;
      if (code2 == 0) return format("%s %u", m, code1);
      return format("%s %u, %u", m, code1, code2);
    }
    case Format::RegD:
      return format("%s %s", m, rd);
    case Format::RegS:
      return format("%s %s", m, rs);
    case Format::MulDiv:
      return format("%s %s, %s", m, rs, rt);
    case Format::Reg3:
      return format("%s %s, %s, %s", m, rd, rs, rt);
    case Format::Branch1:
      return format("%s %s, 0x%08x", m, rs, branch_target(in, pc));
    case Format::Branch2:
      return format("%s %s, %s, 0x%08x", m, rs, rt, branch_target(in, pc));
    case Format::Jump:
      return format("%s 0x%08x", m, branch_target(in, pc));
    case Format::ImmS:
      return format("%s %s, %s, %d", m, rt, rs, in.simm());
    case Format::ImmU:
      return format("%s %s, %s, 0x%x", m, rt, rs, in.imm);
    case Format::Lui:
      return format("%s %s, 0x%x", m, rt, in.imm);
    // rd names a coprocessor 0 register here, so it is printed as a number, not with a general
    // register name.
    case Format::Cop0Move:
      return format("%s %s, $%u", m, rt, in.rd);
    case Format::None:
      return m;
    case Format::Mem:
      return format("%s %s, %d(%s)", m, rt, in.simm(), rs);
    case Format::Coprocessor:
      return format("cop%u 0x%08x", coprocessor_number(word), word);
    case Format::Word:
      return format(".word 0x%08x", word);
  }
  // Each Format value returns inside the switch; this covers a value outside the enumeration.
  return format(".word 0x%08x", word);
}

}  // namespace boardsim
