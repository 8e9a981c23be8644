// MIPS-I instruction set: operation list, decoding of raw words and a
// disassembler. Pure functions of the instruction word (and its address for
// branch targets); the interpreter builds its predecoded form from these.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The instruction table is aligned by hand.
// clang-format off

namespace boardsim {

// X(name, mnemonic, format, flags)
#define BOARDSIM_OPS(X)                                   \
  X(sll, "sll", Shift, 0)                                 \
  X(srl, "srl", Shift, 0)                                 \
  X(sra, "sra", Shift, 0)                                 \
  X(sllv, "sllv", ShiftV, kReadsRs | kReadsRt)            \
  X(srlv, "srlv", ShiftV, kReadsRs | kReadsRt)            \
  X(srav, "srav", ShiftV, kReadsRs | kReadsRt)            \
  X(jr, "jr", JumpReg, kBranch | kReadsRs)                \
  X(jalr, "jalr", JumpLinkReg, kBranch | kReadsRs)        \
  X(syscall, "syscall", Code, 0)                          \
  X(break_, "break", Code, 0)                             \
  X(mfhi, "mfhi", RegD, 0)                                \
  X(mthi, "mthi", RegS, kReadsRs)                         \
  X(mflo, "mflo", RegD, 0)                                \
  X(mtlo, "mtlo", RegS, kReadsRs)                         \
  X(mult, "mult", MulDiv, kReadsRs | kReadsRt)            \
  X(multu, "multu", MulDiv, kReadsRs | kReadsRt)          \
  X(div, "div", MulDiv, kReadsRs | kReadsRt)              \
  X(divu, "divu", MulDiv, kReadsRs | kReadsRt)            \
  X(add, "add", Reg3, kReadsRs | kReadsRt)                \
  X(addu, "addu", Reg3, kReadsRs | kReadsRt)              \
  X(sub, "sub", Reg3, kReadsRs | kReadsRt)                \
  X(subu, "subu", Reg3, kReadsRs | kReadsRt)              \
  X(and_, "and", Reg3, kReadsRs | kReadsRt)               \
  X(or_, "or", Reg3, kReadsRs | kReadsRt)                 \
  X(xor_, "xor", Reg3, kReadsRs | kReadsRt)               \
  X(nor, "nor", Reg3, kReadsRs | kReadsRt)                \
  X(slt, "slt", Reg3, kReadsRs | kReadsRt)                \
  X(sltu, "sltu", Reg3, kReadsRs | kReadsRt)              \
  X(bltz, "bltz", Branch1, kBranch | kReadsRs)            \
  X(bgez, "bgez", Branch1, kBranch | kReadsRs)            \
  X(bltzal, "bltzal", Branch1, kBranch | kReadsRs)        \
  X(bgezal, "bgezal", Branch1, kBranch | kReadsRs)        \
  X(j, "j", Jump, kBranch)                                \
  X(jal, "jal", Jump, kBranch)                            \
  X(beq, "beq", Branch2, kBranch | kReadsRs | kReadsRt)   \
  X(bne, "bne", Branch2, kBranch | kReadsRs | kReadsRt)   \
  X(blez, "blez", Branch1, kBranch | kReadsRs)            \
  X(bgtz, "bgtz", Branch1, kBranch | kReadsRs)            \
  X(addi, "addi", ImmS, kReadsRs)                         \
  X(addiu, "addiu", ImmS, kReadsRs)                       \
  X(slti, "slti", ImmS, kReadsRs)                         \
  X(sltiu, "sltiu", ImmS, kReadsRs)                       \
  X(andi, "andi", ImmU, kReadsRs)                         \
  X(ori, "ori", ImmU, kReadsRs)                           \
  X(xori, "xori", ImmU, kReadsRs)                         \
  X(lui, "lui", Lui, 0)                                   \
  X(mfc0, "mfc0", Cop0Move, kLoad)                        \
  X(mtc0, "mtc0", Cop0Move, kReadsRt)                     \
  X(rfe, "rfe", None, 0)                                  \
  X(lb, "lb", Mem, kLoad | kReadsRs)                      \
  X(lh, "lh", Mem, kLoad | kReadsRs)                      \
  X(lwl, "lwl", Mem, kLoad | kReadsRs | kReadsRt)         \
  X(lw, "lw", Mem, kLoad | kReadsRs)                      \
  X(lbu, "lbu", Mem, kLoad | kReadsRs)                    \
  X(lhu, "lhu", Mem, kLoad | kReadsRs)                    \
  X(lwr, "lwr", Mem, kLoad | kReadsRs | kReadsRt)         \
  X(sb, "sb", Mem, kStore | kReadsRs | kReadsRt)          \
  X(sh, "sh", Mem, kStore | kReadsRs | kReadsRt)          \
  X(swl, "swl", Mem, kStore | kReadsRs | kReadsRt)        \
  X(sw, "sw", Mem, kStore | kReadsRs | kReadsRt)          \
  X(swr, "swr", Mem, kStore | kReadsRs | kReadsRt)        \
  X(cop_unusable, "cop", Coprocessor, 0)                  \
  X(reserved, "reserved", Word, 0)

enum OpFlags : unsigned {
  kBranch = 1,   // has a delay slot and ends a block
  kLoad = 2,     // writes rt one instruction late on a real R3000
  kStore = 4,
  kReadsRs = 8,
  kReadsRt = 16,
};

enum class Format {
  Shift, ShiftV, JumpReg, JumpLinkReg, Code, RegD, RegS, MulDiv, Reg3,
  Branch1, Branch2, Jump, ImmS, ImmU, Lui, Cop0Move, None, Mem, Coprocessor, Word,
};

enum class Op : uint16_t {
#define BOARDSIM_ENUM(name, mnemonic, format, flags) name,
  BOARDSIM_OPS(BOARDSIM_ENUM)
#undef BOARDSIM_ENUM
};

inline constexpr int kOpCount = 0
#define BOARDSIM_COUNT(name, mnemonic, format, flags) +1
    BOARDSIM_OPS(BOARDSIM_COUNT)
#undef BOARDSIM_COUNT
    ;

struct OpInfo {
  const char* mnemonic;
  Format format;
  unsigned flags;
};
const OpInfo& op_info(Op op);

// One row of the decoding table: a word w encodes `op` when (w & mask) == match.
// Must-be-zero fields are part of the mask, so encodings that later MIPS
// revisions gave a meaning (rotations, hazard barriers, ...) stay reserved.
struct Encoding {
  uint32_t mask;
  uint32_t match;
  Op op;
};
std::span<const Encoding> encoding_table();

struct Instruction {
  uint32_t word;
  Op op;
  uint8_t rs, rt, rd, sa;
  uint16_t imm;      // raw 16-bit immediate
  uint32_t index;    // raw 26-bit jump index
  int32_t simm() const { return static_cast<int16_t>(imm); }
};

Instruction decode(uint32_t word);

// Branch/jump destination of a direct control transfer at `pc`.
uint32_t branch_target(const Instruction& in, uint32_t pc);

// Coprocessor number of a coprocessor instruction (for Cause.CE).
unsigned coprocessor_number(uint32_t word);

const char* register_name(unsigned reg);
std::string disassemble(uint32_t word, uint32_t pc);

}  // namespace boardsim
// clang-format on
