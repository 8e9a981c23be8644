// MIPS-I instruction set: the instruction table, decoding of raw words and a
// disassembler. Pure functions of the instruction word (and its address for
// branch targets); the interpreter builds its predecoded form from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The instruction table: one row per operation, the single place that says
// what an instruction does besides its semantics. Decoder, disassembler,
// interpreter, translator, hazard checks and debugging tools all derive
// their per-instruction decisions from it; a new consumer asks op_info(op)
// (or the helpers below) instead of switching over opcodes.
//
// X(name, mnemonic, format, facts): `name` names Op::name and the
// interpreter's handlers, `format` the operand layout (disassembly,
// predecoding), `facts` the Fact bits below.
//
// The table is aligned by hand.
// clang-format off

namespace boardsim {

#define BOARDSIM_OPS(X)                                                                                 \
  X(sll,     "sll",     Shift,       kReadsRt | kWritesRd)                                            \
  X(srl,     "srl",     Shift,       kReadsRt | kWritesRd)                                            \
  X(sra,     "sra",     Shift,       kReadsRt | kWritesRd)                                            \
  X(sllv,    "sllv",    ShiftV,      kReadsRs | kReadsRt | kWritesRd)                                 \
  X(srlv,    "srlv",    ShiftV,      kReadsRs | kReadsRt | kWritesRd)                                 \
  X(srav,    "srav",    ShiftV,      kReadsRs | kReadsRt | kWritesRd)                                 \
  X(jr,      "jr",      JumpReg,     kBranch | kIndirect | kReadsRs)                                  \
  X(jalr,    "jalr",    JumpLinkReg, kBranch | kIndirect | kLinks | kReadsRs | kWritesRd)             \
  X(syscall, "syscall", Code,        kTrapsAlways | kInterpreted)                                     \
  X(break_,  "break",   Code,        kTrapsAlways | kInterpreted)                                     \
  X(mfhi,    "mfhi",    RegD,        kReadsHi | kWritesRd)                                            \
  X(mthi,    "mthi",    RegS,        kReadsRs | kWritesHi)                                            \
  X(mflo,    "mflo",    RegD,        kReadsLo | kWritesRd)                                            \
  X(mtlo,    "mtlo",    RegS,        kReadsRs | kWritesLo)                                            \
  X(mult,    "mult",    MulDiv,      kReadsRs | kReadsRt | kWritesHi | kWritesLo)                     \
  X(multu,   "multu",   MulDiv,      kReadsRs | kReadsRt | kWritesHi | kWritesLo)                     \
  X(div,     "div",     MulDiv,      kReadsRs | kReadsRt | kWritesHi | kWritesLo)                     \
  X(divu,    "divu",    MulDiv,      kReadsRs | kReadsRt | kWritesHi | kWritesLo)                     \
  X(add,     "add",     Reg3,        kReadsRs | kReadsRt | kWritesRd | kTrapsOverflow)                \
  X(addu,    "addu",    Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(sub,     "sub",     Reg3,        kReadsRs | kReadsRt | kWritesRd | kTrapsOverflow)                \
  X(subu,    "subu",    Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(and_,    "and",     Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(or_,     "or",      Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(xor_,    "xor",     Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(nor,     "nor",     Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(slt,     "slt",     Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(sltu,    "sltu",    Reg3,        kReadsRs | kReadsRt | kWritesRd)                                 \
  X(bltz,    "bltz",    Branch1,     kBranch | kConditional | kReadsRs)                               \
  X(bgez,    "bgez",    Branch1,     kBranch | kConditional | kReadsRs)                               \
  X(bltzal,  "bltzal",  Branch1,     kBranch | kConditional | kLinks | kReadsRs | kWritesRa)          \
  X(bgezal,  "bgezal",  Branch1,     kBranch | kConditional | kLinks | kReadsRs | kWritesRa)          \
  X(j,       "j",       Jump,        kBranch)                                                         \
  X(jal,     "jal",     Jump,        kBranch | kLinks | kWritesRa)                                    \
  X(beq,     "beq",     Branch2,     kBranch | kConditional | kReadsRs | kReadsRt)                    \
  X(bne,     "bne",     Branch2,     kBranch | kConditional | kReadsRs | kReadsRt)                    \
  X(blez,    "blez",    Branch1,     kBranch | kConditional | kReadsRs)                               \
  X(bgtz,    "bgtz",    Branch1,     kBranch | kConditional | kReadsRs)                               \
  X(addi,    "addi",    ImmS,        kReadsRs | kWritesRt | kTrapsOverflow)                           \
  X(addiu,   "addiu",   ImmS,        kReadsRs | kWritesRt)                                            \
  X(slti,    "slti",    ImmS,        kReadsRs | kWritesRt)                                            \
  X(sltiu,   "sltiu",   ImmS,        kReadsRs | kWritesRt)                                            \
  X(andi,    "andi",    ImmU,        kReadsRs | kWritesRt)                                            \
  X(ori,     "ori",     ImmU,        kReadsRs | kWritesRt)                                            \
  X(xori,    "xori",    ImmU,        kReadsRs | kWritesRt)                                            \
  X(lui,     "lui",     Lui,         kWritesRt)                                                       \
  X(mfc0,    "mfc0",    Cop0Move,    kReadsCp0 | kWritesRt | kDelayedWrite | kNeedsCop0 | kInterpreted) \
  X(mtc0,    "mtc0",    Cop0Move,    kReadsRt | kWritesCp0 | kNeedsCop0 | kInterpreted)               \
  X(rfe,     "rfe",     None,        kReadsCp0 | kWritesCp0 | kNeedsCop0 | kInterpreted)              \
  X(lb,      "lb",      Mem,         kLoad | kByte | kSigned | kReadsRs | kWritesRt | kDelayedWrite)  \
  X(lh,      "lh",      Mem,         kLoad | kHalf | kSigned | kReadsRs | kWritesRt | kDelayedWrite)  \
  X(lwl,     "lwl",     Mem,         kLoad | kWord | kLeft | kReadsRs | kReadsRt | kWritesRt | kDelayedWrite) \
  X(lw,      "lw",      Mem,         kLoad | kWord | kReadsRs | kWritesRt | kDelayedWrite)            \
  X(lbu,     "lbu",     Mem,         kLoad | kByte | kReadsRs | kWritesRt | kDelayedWrite)            \
  X(lhu,     "lhu",     Mem,         kLoad | kHalf | kReadsRs | kWritesRt | kDelayedWrite)            \
  X(lwr,     "lwr",     Mem,         kLoad | kWord | kRight | kReadsRs | kReadsRt | kWritesRt | kDelayedWrite) \
  X(sb,      "sb",      Mem,         kStore | kByte | kReadsRs | kReadsRt)                            \
  X(sh,      "sh",      Mem,         kStore | kHalf | kReadsRs | kReadsRt)                            \
  X(swl,     "swl",     Mem,         kStore | kWord | kLeft | kReadsRs | kReadsRt)                    \
  X(sw,      "sw",      Mem,         kStore | kWord | kReadsRs | kReadsRt)                            \
  X(swr,     "swr",     Mem,         kStore | kWord | kRight | kReadsRs | kReadsRt)                   \
  X(cop_unusable, "cop", Coprocessor, kTrapsAlways | kInterpreted)                                    \
  X(reserved, "reserved", Word,      kTrapsAlways | kInterpreted)

// What an operation does, as bits of OpInfo::facts. rs, rt and rd are the
// instruction's register fields.
enum Fact : uint32_t {
  // Registers it reads.
  kReadsRs = 1u << 0,
  kReadsRt = 1u << 1,
  kReadsHi = 1u << 2,
  kReadsLo = 1u << 3,
  kReadsCp0 = 1u << 4,
  // Registers it writes ($31 for the links of jal, bltzal and bgezal).
  kWritesRd = 1u << 5,
  kWritesRt = 1u << 6,
  kWritesRa = 1u << 7,
  kWritesHi = 1u << 8,
  kWritesLo = 1u << 9,
  kWritesCp0 = 1u << 10,
  // Control transfer. Every kBranch has a delay slot, and a block ends after
  // it; kConditional ones may fall through, kIndirect ones jump to rs, and
  // kLinks ones are calls (they leave the return address in $31 or rd).
  kBranch = 1u << 11,
  kConditional = 1u << 12,
  kIndirect = 1u << 13,
  kLinks = 1u << 14,
  // Data memory access: direction, width, sign extension of a load, and the
  // unaligned halves (lwl/swl the word's left part, lwr/swr its right part)
  // that merge with the aligned word holding the address.
  kLoad = 1u << 15,
  kStore = 1u << 16,
  kByte = 1u << 17,
  kHalf = 1u << 18,
  kWord = 1u << 19,
  kSigned = 1u << 20,
  kLeft = 1u << 21,
  kRight = 1u << 22,
  // The result reaches rt one instruction late on a real R3000 (the load
  // delay; mfc0 has one too).
  kDelayedWrite = 1u << 23,
  // Exceptions besides the address and bus errors of a memory access:
  // integer overflow (Ov), always (Sys, Bp, CpU of another coprocessor, RI),
  // coprocessor 0 unusable in user mode (CpU).
  kTrapsOverflow = 1u << 24,
  kTrapsAlways = 1u << 25,
  kNeedsCop0 = 1u << 26,
  // Never translated: translated code ends before it and the interpreter
  // runs it (mode switches, coprocessor 0, unconditional traps).
  kInterpreted = 1u << 27,
};

enum class Format {
  Shift, ShiftV, JumpReg, JumpLinkReg, Code, RegD, RegS, MulDiv, Reg3,
  Branch1, Branch2, Jump, ImmS, ImmU, Lui, Cop0Move, None, Mem, Coprocessor, Word,
};

enum class Op : uint16_t {
#define BOARDSIM_ENUM(name, mnemonic, format, facts) name,
  BOARDSIM_OPS(BOARDSIM_ENUM)
#undef BOARDSIM_ENUM
};

inline constexpr int kOpCount = 0
#define BOARDSIM_COUNT(name, mnemonic, format, facts) +1
    BOARDSIM_OPS(BOARDSIM_COUNT)
#undef BOARDSIM_COUNT
    ;

struct OpInfo {
  const char* mnemonic;
  Format format;
  uint32_t facts;

  // True when the operation has every fact in `f`.
  constexpr bool has(uint32_t f) const { return (facts & f) == f; }
  constexpr bool has_any(uint32_t f) const { return (facts & f) != 0; }
  // Bytes of its data memory access (the aligned word for the unaligned
  // halves), 0 when it makes none.
  constexpr unsigned access_size() const {
    return has(kByte) ? 1 : has(kHalf) ? 2 : has(kWord) ? 4 : 0;
  }
};

inline constexpr OpInfo kOpTable[kOpCount] = {
#define BOARDSIM_INFO(name, mnemonic, format, facts) {mnemonic, Format::format, facts},
    BOARDSIM_OPS(BOARDSIM_INFO)
#undef BOARDSIM_INFO
};

constexpr const OpInfo& op_info(Op op) { return kOpTable[static_cast<size_t>(op)]; }

// General registers as bits (bit n for $n). $zero is never in a set: it
// reads as 0 and ignores writes; neither are indices past 31 (the
// predecoded form's write sink).
using RegisterBits = uint32_t;
constexpr RegisterBits register_bit(unsigned reg) { return (reg >= 1 && reg < 32) ? (1u << reg) : 0; }

struct RegisterEffect {
  RegisterBits reads = 0, writes = 0;
};

// The general registers an operation with these fields reads and writes.
constexpr RegisterEffect register_effect(Op op, unsigned rs, unsigned rt, unsigned rd) {
  const OpInfo& info = op_info(op);
  RegisterEffect e;
  if (info.has(kReadsRs)) e.reads |= register_bit(rs);
  if (info.has(kReadsRt)) e.reads |= register_bit(rt);
  if (info.has(kWritesRd)) e.writes |= register_bit(rd);
  if (info.has(kWritesRt)) e.writes |= register_bit(rt);
  if (info.has(kWritesRa)) e.writes |= register_bit(31);
  return e;
}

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

inline RegisterEffect register_effect(const Instruction& in) { return register_effect(in.op, in.rs, in.rt, in.rd); }
// A call: a linking branch or jump.
inline bool is_call(const Instruction& in) { return op_info(in.op).has(kLinks); }
// A return: the jump to the address in $ra that no call makes.
inline bool is_return(const Instruction& in) {
  return op_info(in.op).has(kIndirect) && !op_info(in.op).has(kLinks) && in.rs == 31;
}

// Branch/jump destination of a direct control transfer at `pc`.
uint32_t branch_target(const Instruction& in, uint32_t pc);

// Coprocessor number of a coprocessor instruction (for Cause.CE).
unsigned coprocessor_number(uint32_t word);

const char* register_name(unsigned reg);
std::string disassemble(uint32_t word, uint32_t pc);

}  // namespace boardsim
// clang-format on
