// The instruction table checked against what the interpreter does, not
// against itself: every operation runs, one instruction at a time, on many
// poisoned register files. An input it reads is one whose change changes
// the outcome; an output it writes is one that ends different from how it
// began. Every such observation must be what the table says.
//
// Not observable here, and checked by running programs instead: the load
// delay (this processor interlocks) and which operations are translated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data_access.h"
#include "machine.h"

namespace boardsim {
namespace {

using debug::DataAccess;

constexpr uint32_t kCode = 0x40000000, kData = 0x40010000;
constexpr unsigned kWindow = 32;  // bytes of data memory from kData
constexpr unsigned kRs = 8, kRt = 9, kRd = 10, kOther = 11, kRa = 31;

uint32_t set_free_field(uint32_t word, uint32_t mask, unsigned shift, uint32_t width, uint32_t value) {
  return (mask >> shift & width) ? word : word | (value & width) << shift;
}

// The operation's encoding with rs = t0, rt = t1, rd = t2 wherever the field
// is free, and immediates that keep data accesses inside the window.
uint32_t sample_word(const Encoding& e) {
  const Format f = op_info(e.op).format;
  if (f == Format::Jump) return set_free_field(e.match, e.mask, 0, 0x03FFFFFF, (kCode + 0x100) >> 2);
  uint32_t w = e.match;
  w = set_free_field(w, e.mask, 21, 31, kRs);
  w = set_free_field(w, e.mask, 16, 31, kRt);
  switch (f) {
    case Format::Mem:
      return set_free_field(w, e.mask, 0, 0xFFFF, 4);
    case Format::Branch1:
    case Format::Branch2:
      return set_free_field(w, e.mask, 0, 0xFFFF, 0x10);
    case Format::ImmS:
    case Format::ImmU:
      return set_free_field(w, e.mask, 0, 0xFFFF, 0x7F0);  // rd bits stay 0
    case Format::Lui:
      return set_free_field(w, e.mask, 0, 0xFFFF, 0x0123);
    case Format::Cop0Move:
      return set_free_field(w, e.mask, 11, 31, Cp0::kEpc);
    case Format::Code:
    case Format::Coprocessor:
    case Format::None:
    case Format::Word:
      return w;
    default:
      w = set_free_field(w, e.mask, 11, 31, kRd);
      return set_free_field(w, e.mask, 6, 31, 3);
  }
}

// Inputs and outputs as one vector of values, inputs at the same index as
// the outputs they start as.
enum Slot : unsigned {
  kHi = 32,
  kLo,
  kStatus,
  kEpc,
  kMemory,                  // kWindow bytes
  kPc = kMemory + kWindow,  // outputs only from here
  kNpc,
  kDelaySlot,
  kException,  // cause code + 1, or 0
  kSlots
};
using Values = std::array<uint32_t, kSlots>;

constexpr uint32_t kNoException = 0;

class Bench {
 public:
  explicit Bench(uint32_t word) {
    const auto bytes = std::bit_cast<std::array<uint8_t, 4>>(word);
    machine_.poke_bytes(kCode, bytes);
  }

  Values run(const Values& in) {
    machine_.reset(kCode);
    CpuState& s = machine_.cpu();
    for (unsigned r = 1; r < 32; ++r) s.r[r] = in[r];
    s.hi = in[kHi];
    s.lo = in[kLo];
    s.cp0.status = in[kStatus];
    s.cp0.epc = in[kEpc];
    std::array<uint8_t, kWindow> memory;
    for (unsigned i = 0; i < kWindow; ++i) memory[i] = static_cast<uint8_t>(in[kMemory + i]);
    machine_.ram().write_bytes(kData, memory);
    const uint64_t exceptions = machine_.exceptions_taken();
    machine_.step();
    Values out{};
    for (unsigned r = 1; r < 32; ++r) out[r] = s.r[r];
    out[kHi] = s.hi;
    out[kLo] = s.lo;
    out[kStatus] = s.cp0.status;
    out[kEpc] = s.cp0.epc;
    for (unsigned i = 0; i < kWindow; ++i) out[kMemory + i] = machine_.ram().host()[kData - Ram::kBase + i];
    out[kPc] = s.pc;
    out[kNpc] = s.npc;
    out[kDelaySlot] = s.in_delay_slot;
    out[kException] =
        machine_.exceptions_taken() != exceptions ? ((s.cp0.cause() >> 2) & 31) + 1 : kNoException;
    return out;
  }

 private:
  Machine machine_{MachineConfig{.host_code = false}};
};

// Register values that make results collide, overflow, change sign and
// point into the data window (aligned and not).
constexpr uint32_t kPool[] = {0,     1,         0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x12345678, 0x9ABCDEF0,
                              kData, kData + 4, kData + 8,  kData + 2,  kData + 1,  kData + 3,  0x00000010};
// Status values: kernel mode (with the rfe stack bits in use), user mode
// without and with coprocessor 0.
constexpr uint32_t kStatusPool[] = {0, 0x0C, 0x30, 0x3C, Cp0::kStatusKUc, Cp0::kStatusKUc | Cp0::kStatusCU0};

// The inputs whose influence is observed: the instruction's register fields,
// $ra, a register it names nowhere, HI, LO, coprocessor 0 and the data
// memory inside and outside the access the table describes.
enum Cell {
  kCellRs,
  kCellRt,
  kCellRd,
  kCellRa,
  kCellOther,
  kCellHi,
  kCellLo,
  kCellCp0,
  kCellInside,
  kCellOutside
};
constexpr const char* kCellNames[] = {"rs",
                                      "rt",
                                      "rd",
                                      "$ra",
                                      "an unnamed register",
                                      "hi",
                                      "lo",
                                      "cp0",
                                      "memory it accesses",
                                      "memory outside its access"};
constexpr unsigned kCells = std::size(kCellNames);

struct Poisoner {
  std::mt19937 rng{2024};
  uint32_t pick(std::span<const uint32_t> pool) { return pool[rng() % pool.size()]; }
  uint32_t other(std::span<const uint32_t> pool, uint32_t not_this) {
    for (;;)
      if (const uint32_t v = pick(pool); v != not_this) return v;
  }
  uint8_t byte() { return static_cast<uint8_t>(rng()); }
};

std::optional<DataAccess> access_of(uint32_t word, const Values& in) {
  CpuState cpu;
  for (unsigned r = 0; r < 32; ++r) cpu.r[r] = in[r];
  return debug::data_access(cpu, word);
}

bool inside(const std::optional<DataAccess>& a, unsigned byte) {
  const uint32_t addr = kData + byte;
  return a && addr >= a->addr && addr - a->addr < a->size;
}

Values perturb(Values in, Cell cell, uint32_t word, Poisoner& p) {
  static constexpr unsigned kRegister[] = {kRs, kRt, kRd, kRa, kOther};
  switch (cell) {
    case kCellHi:
      in[kHi] = p.other(kPool, in[kHi]);
      break;
    case kCellLo:
      in[kLo] = p.other(kPool, in[kLo]);
      break;
    case kCellCp0:  // the exception return address and the rfe stack, not the mode
      in[kEpc] = p.other(kPool, in[kEpc]);
      in[kStatus] ^= 0x3C;
      break;
    case kCellInside:
    case kCellOutside: {
      const std::optional<DataAccess> a = access_of(word, in);
      for (unsigned i = 0; i < kWindow; ++i)
        if (inside(a, i) == (cell == kCellInside))
          in[kMemory + i] = static_cast<uint8_t>(in[kMemory + i] ^ 0x5A);
      break;
    }
    default:
      in[kRegister[cell]] = p.other(kPool, in[kRegister[cell]]);
      break;
  }
  return in;
}

// Outcomes differ where an output differs, except a register (or byte) that
// both runs left as they found it: that one just shows its own input.
// Two runs that raised the same exception had the same outcome: what the
// exception entry does with coprocessor 0 is no fact of the instruction.
bool outcomes_differ(const Values& in_a, const Values& out_a, const Values& in_b, const Values& out_b) {
  if (out_a[kException] != kNoException || out_b[kException] != kNoException)
    return out_a[kException] != out_b[kException];
  for (unsigned i = 1; i < kSlots; ++i) {
    const bool input = i < kPc;
    if (input && out_a[i] == in_a[i] && out_b[i] == in_b[i]) continue;
    if (out_a[i] != out_b[i]) return true;
  }
  return false;
}

struct Expected {
  bool reads[kCells];
  RegisterBits writes;
  bool writes_hi, writes_lo, writes_cp0, writes_memory;
};

Expected expected(const Instruction& in) {
  const OpInfo& info = op_info(in.op);
  const RegisterEffect e = register_effect(in);
  Expected x{};
  const unsigned regs[] = {kRs, kRt, kRd, kRa, kOther};
  for (unsigned c = 0; c < std::size(regs); ++c) x.reads[c] = (e.reads >> regs[c]) & 1;
  x.reads[kCellHi] = info.has(kReadsHi);
  x.reads[kCellLo] = info.has(kReadsLo);
  x.reads[kCellCp0] = info.has(kReadsCp0);
  x.reads[kCellInside] = info.has(kLoad);
  x.reads[kCellOutside] = false;
  x.writes = e.writes;
  x.writes_hi = info.has(kWritesHi);
  x.writes_lo = info.has(kWritesLo);
  x.writes_cp0 = info.has(kWritesCp0);
  x.writes_memory = info.has(kStore);
  return x;
}

// The exceptions its facts allow.
bool may_raise(const OpInfo& info, ExcCode code) {
  if (info.has(kTrapsAlways)) return true;
  switch (code) {
    case ExcCode::Ov:
      return info.has(kTrapsOverflow);
    case ExcCode::AdEL:
      return info.has(kLoad);
    case ExcCode::AdES:
      return info.has(kStore);
    case ExcCode::DBE:
      return info.has_any(kLoad | kStore);
    case ExcCode::CpU:
      return info.has(kNeedsCop0);
    default:
      return false;
  }
}

std::string yes_no(bool b) { return b ? "yes" : "no"; }

void check_operation(uint32_t word) {
  const Instruction in = decode(word);
  const OpInfo& info = op_info(in.op);
  const std::string name = std::string(info.mnemonic) + " (" + disassemble(word, kCode) + ")";
  Bench bench(word);
  Poisoner p;
  const Expected x = expected(in);

  bool reads[kCells] = {};
  RegisterBits writes = 0;
  bool writes_hi = false, writes_lo = false, writes_cp0 = false, writes_memory = false;
  bool delay_slot = false, always_indirect = true, always_trapped = true, overflowed = false,
       cop0_refused = false;
  bool sign_extended = false, misaligned_trapped = false, misaligned_ran = false, link_written = false;
  std::vector<uint32_t> destinations;
  unsigned ran = 0;

  for (int trial = 0; trial < 400; ++trial) {
    Values before{};
    for (unsigned r = 1; r < 32; ++r) before[r] = p.pick(kPool);
    before[kHi] = p.pick(kPool);
    before[kLo] = p.pick(kPool);
    before[kStatus] = p.pick(kStatusPool);
    before[kEpc] = p.pick(kPool);
    for (unsigned i = 0; i < kWindow; ++i) before[kMemory + i] = p.byte();
    const Values after = bench.run(before);

    for (unsigned c = 0; c < kCells; ++c) {
      const Values other_in = perturb(before, static_cast<Cell>(c), word, p);
      if (outcomes_differ(before, after, other_in, bench.run(other_in))) reads[c] = true;
    }

    const std::optional<DataAccess> access = access_of(word, before);
    if (access && Ram::contains(access->addr)) {
      const uint32_t addr = before[in.rs] + static_cast<uint32_t>(in.simm());
      if (info.access_size() > 1 && (addr & (info.access_size() - 1))) {
        (after[kException] == kNoException ? misaligned_ran : misaligned_trapped) = true;
      }
    }
    if (after[kException] != kNoException) {
      const auto code = static_cast<ExcCode>(after[kException] - 1);
      EXPECT_TRUE(may_raise(info, code)) << name << ": raised " << exception_name(code);
      overflowed |= code == ExcCode::Ov;
      cop0_refused |= code == ExcCode::CpU;
      continue;
    }
    always_trapped = false;
    ++ran;
    for (unsigned r = 1; r < 32; ++r) {
      if (after[r] == before[r]) continue;
      writes |= 1u << r;
      link_written |= after[r] == kCode + 8;
    }
    writes_hi |= after[kHi] != before[kHi];
    writes_lo |= after[kLo] != before[kLo];
    writes_cp0 |= after[kStatus] != before[kStatus] || after[kEpc] != before[kEpc];
    for (unsigned i = 0; i < kWindow; ++i) {
      if (after[kMemory + i] == before[kMemory + i]) continue;
      writes_memory = true;
      EXPECT_TRUE(inside(access, i)) << name << ": stored to data byte " << i << " outside its access";
    }
    if (info.has(kLoad) && (after[in.rt] >> 31)) sign_extended = true;
    delay_slot |= after[kDelaySlot] != 0;
    if (after[kDelaySlot]) {
      always_indirect &= after[kNpc] == before[in.rs];
      destinations.push_back(after[kNpc]);
    }
  }

  for (unsigned c = 0; c < kCells; ++c)
    EXPECT_EQ(reads[c], x.reads[c]) << name << ": reads " << kCellNames[c] << ": table " << yes_no(x.reads[c])
                                    << ", interpreter " << yes_no(reads[c]);
  if (info.has(kTrapsAlways)) {
    EXPECT_TRUE(always_trapped) << name << ": the table says it always traps";
    return;
  }
  ASSERT_GT(ran, 20u) << name << ": too few trials ran without an exception";
  EXPECT_EQ(writes, x.writes) << name << ": general registers written (bits)";
  EXPECT_EQ(writes_hi, x.writes_hi) << name << ": writes hi";
  EXPECT_EQ(writes_lo, x.writes_lo) << name << ": writes lo";
  EXPECT_EQ(writes_cp0, x.writes_cp0) << name << ": writes cp0";
  EXPECT_EQ(writes_memory, x.writes_memory) << name << ": stores";
  EXPECT_EQ(overflowed, info.has(kTrapsOverflow)) << name << ": traps on overflow";
  EXPECT_EQ(cop0_refused, info.has(kNeedsCop0)) << name << ": needs coprocessor 0";

  EXPECT_EQ(delay_slot, info.has(kBranch)) << name << ": branch with a delay slot";
  if (info.has(kBranch)) {
    std::sort(destinations.begin(), destinations.end());
    const bool varies = std::adjacent_find(destinations.begin(), destinations.end(), std::not_equal_to{}) !=
                        destinations.end();
    EXPECT_EQ(always_indirect, info.has(kIndirect)) << name << ": jumps to rs";
    EXPECT_EQ(varies && !always_indirect, info.has(kConditional)) << name << ": conditional";
  }
  EXPECT_EQ(link_written, info.has(kLinks)) << name << ": leaves the return address (a call)";

  if (info.has(kLoad) && info.access_size() < 4) {
    EXPECT_EQ(sign_extended, info.has(kSigned)) << name << ": sign-extends";
  }
  if (info.access_size() > 1) {
    const bool partial = info.has_any(kLeft | kRight);
    EXPECT_EQ(misaligned_trapped, !partial) << name << ": a misaligned address traps";
    EXPECT_EQ(misaligned_ran, partial) << name << ": a misaligned address runs";
  }
}

TEST(InstructionTable, EveryOperationDoesWhatItsFactsSay) {
  std::vector<bool> seen(kOpCount);
  std::vector<uint32_t> words;
  for (const Encoding& e : encoding_table()) {
    if (seen[static_cast<size_t>(e.op)]) continue;
    seen[static_cast<size_t>(e.op)] = true;
    words.push_back(sample_word(e));
  }
  words.push_back(0x7C000000);  // reserved
  seen[static_cast<size_t>(Op::reserved)] = true;
  for (int op = 0; op < kOpCount; ++op) EXPECT_TRUE(seen[op]) << op_info(static_cast<Op>(op)).mnemonic;
  for (uint32_t word : words) check_operation(word);
}

}  // namespace
}  // namespace boardsim
