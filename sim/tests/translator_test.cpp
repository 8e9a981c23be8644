// Translated, tiered and interpreted execution agree.
//
// The first tests are random straight-line code with short forward branches
// and one loop: run whole, cut into pieces and single-stepped. Their accesses
// go to a data page, to the page of the code itself (each store drops its
// predecoded form) and to the LED port. The random programs run in every
// tier of the table below: blocks translated at once, after a few runs in
// the interpreter, and in a code space so small that its regions are
// reclaimed over and over (hot loops crossing a reclaim, stores into code
// whose blocks were reclaimed, linked blocks whose target was reclaimed).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "test_support.h"

namespace boardsim {
namespace {

struct Tier {
  const char* name;
  unsigned warm_up_runs;
  size_t host_code_bytes;
};
constexpr size_t kDefaultSpace = translator::CodeSpace::kDefaultSize;
constexpr Tier kTiers[] = {
    {"translated at once", 0, kDefaultSpace},
    {"translated after two runs", 2, kDefaultSpace},
    {"default warm-up", MachineConfig::kDefaultWarmUpRuns, kDefaultSpace},
    {"reclaiming a small code space", 0, 40 << 10},
    {"warming up in a small code space", 1, 40 << 10},
};
MachineConfig tier_config(const Tier& tier) {
  MachineConfig config;
  config.warm_up_runs = tier.warm_up_runs;
  config.host_code_bytes = tier.host_code_bytes;
  return config;
}

constexpr uint32_t kStart = 0x40000F00;  // the code crosses a page boundary
constexpr unsigned kCounter = 25;        // $t9 counts the loop
// Base registers of the accesses: code page, data page, LED port. Neither
// these nor the counter are random destinations.
constexpr unsigned kCodePageBase = 26, kDataBase = 27, kLedBase = 28;
constexpr uint32_t kCodePageData = 0x40001800, kData = 0x40008000, kLed = 0xA0000000;

uint32_t r_type(unsigned rs, unsigned rt, unsigned rd, unsigned sa, unsigned funct) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t i_type(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

// One random instruction of the translated kinds (and div, which is not, so
// that stretches end in odd places). Narrow ones take their operands mostly
// from $zero and v0-t0, which live in host registers, so that all operands of
// an instruction, its destination among them, meet there.
uint32_t random_instruction(std::mt19937& rng, bool narrow) {
  auto reg = [&] {
    if (narrow) return static_cast<unsigned>(rng() % 8 == 0 ? 0 : 2 + rng() % 7);
    return static_cast<unsigned>(rng() % 32);
  };
  auto dest = [&] {
    unsigned d;
    do d = reg();
    while (d >= kCounter && d <= kLedBase);
    return d;
  };
  const uint32_t imm = rng();
  const unsigned sa = rng() % 32;
  if (rng() % 4 == 0) {
    // lb lh lw lbu lhu sb sh sw: opcode and size
    static constexpr std::pair<unsigned, unsigned> kAccess[] = {{32, 1}, {33, 2}, {35, 4}, {36, 1},
                                                                {37, 2}, {40, 1}, {41, 2}, {43, 4}};
    const auto [op, size] = kAccess[rng() % 8];
    const unsigned base = kCodePageBase + rng() % 3;
    const uint32_t offset =
        base == kLedBase ? (rng() % (5 - size)) & ~(size - 1) : (rng() % 512 - 256) & ~(size - 1);
    return i_type(op, base, op >= 40 ? reg() : dest(), offset);
  }
  switch (rng() % 28) {
    case 0:
      return r_type(0, reg(), dest(), sa, 0);  // sll
    case 1:
      return r_type(0, reg(), dest(), sa, 2);  // srl
    case 2:
      return r_type(0, reg(), dest(), sa, 3);  // sra
    case 3:
      return r_type(reg(), reg(), dest(), 0, 4);  // sllv
    case 4:
      return r_type(reg(), reg(), dest(), 0, 6);  // srlv
    case 5:
      return r_type(reg(), reg(), dest(), 0, 7);  // srav
    case 6:
      return r_type(0, 0, dest(), 0, 16);  // mfhi
    case 7:
      return r_type(reg(), 0, 0, 0, 17);  // mthi
    case 8:
      return r_type(0, 0, dest(), 0, 18);  // mflo
    case 9:
      return r_type(reg(), 0, 0, 0, 19);  // mtlo
    case 10:
      return r_type(reg(), reg(), 0, 0, 24);  // mult
    case 11:
      return r_type(reg(), reg(), 0, 0, 25);  // multu
    case 12:
      return r_type(reg(), reg(), 0, 0, 26);  // div
    case 13:
      return r_type(reg(), reg(), dest(), 0, 33);  // addu
    case 14:
      return r_type(reg(), reg(), dest(), 0, 35);  // subu
    case 15:
      return r_type(reg(), reg(), dest(), 0, 36);  // and
    case 16:
      return r_type(reg(), reg(), dest(), 0, 37);  // or
    case 17:
      return r_type(reg(), reg(), dest(), 0, 38);  // xor
    case 18:
      return r_type(reg(), reg(), dest(), 0, 39);  // nor
    case 19:
      return r_type(reg(), reg(), dest(), 0, 42);  // slt
    case 20:
      return r_type(reg(), reg(), dest(), 0, 43);  // sltu
    case 21:
      return i_type(9, reg(), dest(), imm);  // addiu
    case 22:
      return i_type(10, reg(), dest(), imm);  // slti
    case 23:
      return i_type(11, reg(), dest(), imm);  // sltiu
    case 24:
      return i_type(12, reg(), dest(), imm);  // andi
    case 25:
      return i_type(13, reg(), dest(), imm);  // ori
    case 26:
      return i_type(14, reg(), dest(), imm);  // xori
    default:
      return i_type(15, 0, dest(), imm);  // lui
  }
}

ElfImage random_program(std::mt19937& rng, unsigned length, bool narrow = false) {
  std::vector<uint32_t> code;
  bool in_delay_slot = false;
  for (unsigned i = 0; i < length; ++i) {
    // Now and then a branch or jump a few instructions ahead, never into the
    // loop's tail and never in a delay slot.
    if (!in_delay_slot && i + 2 < length && rng() % 6 == 0) {
      const uint32_t skip = 1 + rng() % std::min<uint32_t>(4, length - i - 2);
      const unsigned rs = rng() % 32, rt = rng() % 32;
      // Opcode and rt field of each conditional branch; kAnyRt takes the random rt.
      constexpr unsigned kAnyRt = 32;
      constexpr struct {
        unsigned op, rt;
      } kBranches[] = {
          {4, kAnyRt} /* beq */, {5, kAnyRt} /* bne */, {6, 0} /* blez */,    {7, 0} /* bgtz */,
          {1, 0} /* bltz */,     {1, 1} /* bgez */,     {1, 16} /* bltzal */, {1, 17} /* bgezal */};
      const unsigned form = rng() % 9;
      if (form < std::size(kBranches)) {
        const auto& b = kBranches[form];
        code.push_back(i_type(b.op, rs, b.rt == kAnyRt ? rt : b.rt, skip));
      } else {
        code.push_back(2u << 26 | (((kStart >> 2) + i + 1 + skip) & 0x3FFFFFF));  // j
      }
      in_delay_slot = true;
      continue;
    }
    code.push_back(random_instruction(rng, narrow));
    in_delay_slot = false;
  }
  // Loop back into the middle of the stretch a few times, then spin.
  const unsigned reentry = rng() % length;
  code.push_back(i_type(9, kCounter, kCounter, 0xFFFF));  // addiu $t9, $t9, -1
  const int32_t back = static_cast<int32_t>(reentry) - static_cast<int32_t>(code.size()) - 1;
  code.push_back(i_type(5, kCounter, 0, static_cast<uint32_t>(back)));  // bne $t9, $zero, reentry
  code.push_back(0);
  code.push_back(0x1000FFFF);  // b .
  code.push_back(0);
  ElfSegment seg;
  seg.vaddr = kStart;
  for (uint32_t w : code)
    for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  seg.memsz = static_cast<uint32_t>(seg.bytes.size());
  return ElfImage{kStart, {seg}};
}

struct Result {
  std::vector<uint32_t> words;
  uint64_t icount, cycles;
  bool operator==(const Result&) const = default;
};

template <class Drive>
Result run_with(const ElfImage& image, uint32_t seed, Drive drive, const MachineConfig& config = {}) {
  Machine m(config);
  m.load(image);
  std::mt19937 values(seed);
  const uint32_t interesting[] = {0, 1, 31, 32, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF8000};
  CpuState& s = m.cpu();
  for (unsigned r = 1; r < 32; ++r) s.r[r] = (values() % 3) ? values() : interesting[values() % 8];
  for (uint32_t a : {kCodePageData, kData}) {
    std::vector<uint8_t> bytes(512);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(values());
    m.poke_bytes(a - 256, bytes);
  }
  s.r[kCounter] = 4;
  s.r[kCodePageBase] = kCodePageData;
  s.r[kDataBase] = kData;
  s.r[kLedBase] = kLed;
  s.hi = values();
  s.lo = values();
  drive(m);
  Result res{std::vector<uint32_t>(s.r, s.r + 32), s.icount, s.cycles()};
  for (uint32_t v : {s.hi, s.lo, s.pc}) res.words.push_back(v);
  for (uint32_t a : {kCodePageData, kData})
    for (uint32_t off = 0; off < 512; off += 4) res.words.push_back(*m.peek_word(a - 256 + off));
  return res;
}

void check_stretches_against_single_steps(bool narrow, uint32_t seeds) {
  uint64_t reclaimed = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    const ElfImage image = random_program(rng, 20 + rng() % 80, narrow);
    const Result stepped = run_with(image, seed, [](Machine& m) {
      std::optional<StopReason> stop;
      for (int i = 0; i < 100000 && !stop; ++i) stop = m.step();
      EXPECT_EQ(stop, StopReason::Spin);
    });
    for (const Tier& tier : kTiers) {
      const MachineConfig config = tier_config(tier);
      const Result whole = run_with(
          image, seed,
          [&](Machine& m) {
            EXPECT_EQ(m.run(), StopReason::Spin);
            reclaimed += m.code_regions_reclaimed();
          },
          config);
      const Result pieces = run_with(
          image, seed,
          [&](Machine& m) {
            std::mt19937 cuts(seed);
            StopReason r;
            while ((r = m.run(m.cpu().icount + 1 + cuts() % 37)) == StopReason::Limit) {
            }
            EXPECT_EQ(r, StopReason::Spin);
          },
          config);
      EXPECT_TRUE(whole == stepped) << "seed " << seed << ", " << tier.name;
      EXPECT_TRUE(pieces == stepped) << "seed " << seed << ", " << tier.name;
    }
  }
#if defined(__x86_64__)
  EXPECT_GT(reclaimed, 0u);
#endif
}

TEST(Translator, RandomStretchesMatchSingleSteps) { check_stretches_against_single_steps(false, 40); }

TEST(Translator, RandomStretchesInHostRegistersMatchSingleSteps) {
  check_stretches_against_single_steps(true, 200);
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// A loop that stores into its own page at every pass has the page translated
// again each time, so that the regions of the code space are reclaimed over
// and over, the one with the routine it calls on another page too; neither
// the loop nor the routine may notice.
TEST(Translator, CodeRewrittenOverAndOverStaysRight) {
  constexpr unsigned kAdds = 1000, kPasses = 1200;  // about 10 MiB of host code in all
  constexpr uint32_t kBase = 0x40010000, kRoutine = 0x40020000;
  std::vector<uint32_t> code;
  code.push_back(3u << 26 | ((kRoutine >> 2) & 0x3FFFFFF));  // jal routine
  code.push_back(0);
  for (unsigned i = 0; i < kAdds; ++i) code.push_back(r_type(8, 9, 8, 0, 33));  // addu $t0, $t0, $t1
  code.push_back(i_type(43, kCodePageBase, 0, 0));        // sw $zero, 0($k0): a word of this page
  code.push_back(i_type(9, kCounter, kCounter, 0xFFFF));  // addiu $t9, $t9, -1
  const int32_t back = -static_cast<int32_t>(code.size()) - 1;
  code.push_back(i_type(5, kCounter, 0, static_cast<uint32_t>(back)));  // bne $t9, $zero, start
  code.push_back(0);
  code.push_back(0x1000FFFF);  // b .
  code.push_back(0);
  std::vector<uint32_t> routine(3, r_type(10, 9, 10, 0, 33));  // addu $t2, $t2, $t1
  routine.push_back(r_type(31, 0, 0, 0, 8));                   // jr $ra
  routine.push_back(r_type(10, 9, 10, 0, 33));
  auto segment = [](uint32_t at, const std::vector<uint32_t>& words) {
    ElfSegment seg;
    seg.vaddr = at;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    seg.memsz = static_cast<uint32_t>(seg.bytes.size());
    return seg;
  };
  MachineConfig config;
  config.warm_up_runs = 0;
  config.host_code_bytes = 1 << 20;
  Machine m(config);
  m.load(ElfImage{kBase, {segment(kBase, code), segment(kRoutine, routine)}});
  m.cpu().r[9] = 3;
  m.cpu().r[kCounter] = kPasses;
  m.cpu().r[kCodePageBase] = kBase + 4 * static_cast<uint32_t>(code.size());  // just past the code
  ASSERT_EQ(m.run(), StopReason::Spin);
  EXPECT_EQ(m.cpu().r[8], 3u * kAdds * kPasses);
  EXPECT_EQ(m.cpu().r[10], 3u * 4 * kPasses);
  EXPECT_EQ(m.cpu().icount, uint64_t{kPasses} * (kAdds + 6 + 5));  // the spin itself does not count
#if defined(__x86_64__)
  EXPECT_GT(m.code_regions_reclaimed(), 2 * translator::CodeSpace::kRegions);
#endif
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// Random programs of linked blocks: forward branches and jumps between
// blocks, calls of leaf routines with jal and jalr, indirect jumps, inner
// loops, an outer loop that re-enters the chain, stores that rewrite an
// instruction of the program, and interrupts raised through the test
// device, whose handler drops the line again. Translated runs (whole, cut at
// random limits, single-stepped) must end exactly as the interpreter does.
namespace chained {

constexpr uint32_t kVector = 0x40000180, kMain = 0x40000E00, kRoutines = 0x40003000, kData = 0x40008000;
constexpr uint32_t kLed = 0xA0000000, kIrq = 0xA0100000;
// Registers: random destinations are 1-19; the rest have fixed jobs.
constexpr unsigned kLastDest = 19, kPatch = 20, kInner = 21, kScratch = 22, kCodeBase = 23, kIrqCount = 24,
                   kOuter = 25, kTrapCount = 27, kDataBase = 28, kLedBase = 29, kIrqBase = 30, kRa = 31;

uint32_t branch_to(unsigned op, unsigned rs, unsigned rt, uint32_t from, uint32_t to) {
  return i_type(op, rs, rt, (to - from - 4) >> 2);
}
constexpr uint32_t kRfe = 0x42000010;
uint32_t mfc0(unsigned rt, unsigned rd) { return 0x40000000u | rt << 16 | rd << 11; }

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  unsigned reg() { return rng_() % 32; }
  unsigned routine(unsigned count) { return count + 1 + static_cast<unsigned>(rng_() % 3); }
  unsigned dest() { return 1 + rng_() % kLastDest; }

  // Any instruction but branches; `may_trap` allows add, sub and addi.
  uint32_t instruction(bool may_trap) {
    const uint32_t imm = rng_();
    switch (rng_() % (may_trap ? 20 : 18)) {
      case 0:
        return r_type(0, reg(), dest(), rng_() % 32, std::array{0u, 2u, 3u}[rng_() % 3]);  // sll srl sra
      case 1:
        return r_type(reg(), reg(), dest(), 0, std::array{4u, 6u, 7u}[rng_() % 3]);  // shifts by rs
      case 2:
      case 3:
        return r_type(reg(), reg(), dest(), 0,
                      33 + 2 * (rng_() % 2) + (rng_() % 2 ? 0 : 3));  // addu subu and nor
      case 4:
        return r_type(reg(), reg(), dest(), 0, 37 + rng_() % 2);  // or xor
      case 5:
        return r_type(reg(), reg(), dest(), 0, 42 + rng_() % 2);  // slt sltu
      case 6:
        return i_type(9 + rng_() % 6, reg(), dest(), imm);  // addiu slti sltiu andi ori xori
      case 7:
        return i_type(15, 0, dest(), imm);  // lui
      case 8:
        return r_type(reg(), reg(), 0, 0, 24 + rng_() % 4);  // mult multu div divu
      case 9:
        return rng_() % 2 ? r_type(0, 0, dest(), 0, 16 + 2 * (rng_() % 2))
                          : r_type(reg(), 0, 0, 0, 17 + 2 * (rng_() % 2));
      case 10:
      case 11:
      case 12:
        return data_access();
      case 13:
        return partial_access();
      case 14: {  // the LED port: a device, so the translated code leaves for it
        const unsigned size = 1u << (rng_() % 3);
        const unsigned op = (rng_() % 2 ? 32 : 40) + (size == 1 ? 0 : size == 2 ? 1 : 3);
        return i_type(op, kLedBase, op >= 40 ? reg() : dest(), (rng_() % (5 - size)) & ~(size - 1));
      }
      case 15:
        return i_type(35, kCodeBase, dest(), 4 * (rng_() % 64));  // lw from the program itself
      case 16:
      case 17:
        return 0;  // nop
      case 18:
        return r_type(reg(), reg(), dest(), 0, 32 + 2 * (rng_() % 2));  // add sub
      default:
        return i_type(8, reg(), dest(), imm);  // addi
    }
  }
  uint32_t data_access() {
    static constexpr std::pair<unsigned, unsigned> kAccess[] = {{32, 1}, {33, 2}, {35, 4}, {36, 1},
                                                                {37, 2}, {40, 1}, {41, 2}, {43, 4}};
    const auto [op, size] = kAccess[rng_() % 8];
    // Now and then misaligned: an address error for the handler to skip.
    const uint32_t offset = (rng_() % 512 - 256) & ~((rng_() % 16 ? size : 1) - 1);
    return i_type(op, kDataBase, op >= 40 ? reg() : dest(), offset);
  }
  uint32_t partial_access() {
    static constexpr unsigned kOps[] = {34, 38, 42, 46};  // lwl lwr swl swr
    const unsigned op = kOps[rng_() % 4];
    return i_type(op, kDataBase, op >= 40 ? reg() : dest(), rng_() % 512 - 256);
  }

  std::mt19937 rng_;
};

struct Program {
  std::vector<uint32_t> main, routines;
  ElfImage image() const {
    std::vector<uint32_t> handler = {
        mfc0(26, 13),              // k0 = Cause
        i_type(12, 26, 26, 0x7C),  // its code
        i_type(5, 26, 0, 5),       // bne k0, zero, trap
        0,
        i_type(43, kIrqBase, 0, 0),  // an interrupt: drop the line
        i_type(9, kIrqCount, kIrqCount, 1),
        mfc0(26, 14),
        r_type(26, 0, 0, 0, 8),  // jr k0
        kRfe,
        i_type(9, kTrapCount, kTrapCount, 1),  // trap: skip the instruction
        mfc0(26, 14),
        i_type(9, 26, 26, 4),
        r_type(26, 0, 0, 0, 8),
        kRfe,
    };
    auto segment = [](uint32_t at, const std::vector<uint32_t>& words) {
      ElfSegment seg;
      seg.vaddr = at;
      for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
      seg.memsz = static_cast<uint32_t>(seg.bytes.size());
      return seg;
    };
    return ElfImage{kMain, {segment(kVector, handler), segment(kMain, main), segment(kRoutines, routines)}};
  }
};

Program random_program(uint32_t seed) {
  Generator g(seed);
  Program p;
  auto slot = [&] { return g.instruction(false); };  // trapping in a delay slot would loop for ever
  // Leaf routines, 16 words apart.
  constexpr unsigned kRoutineCount = 3;
  for (unsigned r = 0; r < kRoutineCount; ++r) {
    std::vector<uint32_t> words;
    const unsigned n = g.rng_() % 8;
    for (unsigned i = 0; i < n; ++i) words.push_back(g.instruction(true));
    words.push_back(r_type(kRa, 0, 0, 0, 8));  // jr ra
    words.push_back(slot());
    words.resize(16, 0);
    p.routines.insert(p.routines.end(), words.begin(), words.end());
  }
  // Blocks: the body, then how it ends. Targets are decided once the layout is known.
  enum class End { Fall, Branch, Jump, Call, CallReg, JumpReg, InnerLoop };
  struct Block {
    std::vector<uint32_t> body;
    End end;
    unsigned first = 0;  // index of the block's first word in main
  };
  const unsigned count = 6 + g.rng_() % 10;
  std::vector<Block> blocks(count);
  std::vector<unsigned> patchable;                     // words of bodies that a store may rewrite
  std::vector<std::pair<unsigned, unsigned>> patches;  // (index of the lui, index of the word to rewrite)
  for (unsigned b = 0; b < count; ++b) blocks[b].end = static_cast<End>(g.rng_() % 7);
  // Layout pass: words are appended with placeholders, fixed up below.
  struct Fixup {
    unsigned at;
    unsigned kind;   // 0 branch, 1 j/jal, 2 lui+ori of an address
    unsigned block;  // target block, or routine + count for calls
  };
  std::vector<Fixup> fixups;
  auto& code = p.main;
  code.push_back(i_type(9, kOuter, kOuter, 0));  // the outer loop starts here (a no-op)
  for (unsigned b = 0; b < count; ++b) {
    Block& blk = blocks[b];
    blk.first = static_cast<unsigned>(code.size());
    const bool inner = blk.end == End::InnerLoop;
    if (inner) code.push_back(i_type(13, 0, kInner, 2 + g.rng_() % 3));  // ori inner, zero, n
    const unsigned loop_start = static_cast<unsigned>(code.size());
    const unsigned n = g.rng_() % 9;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned what = g.rng_() % 16;
      if (what == 0) {  // raise hardware line 2 through the test device
        code.push_back(i_type(13, 0, kScratch, 4));
        code.push_back(i_type(43, kIrqBase, kScratch, 0));
      } else if (what == 1) {  // rewrite a word of the program (chosen below)
        patches.emplace_back(static_cast<unsigned>(code.size()), 0);
        code.push_back(0);
        code.push_back(0);
        code.push_back(0);
      } else {
        patchable.push_back(static_cast<unsigned>(code.size()));
        code.push_back(g.instruction(true));
      }
    }
    const unsigned later = b + 1 + static_cast<unsigned>(g.rng_() % (count - b));  // count: the loop's tail
    switch (blk.end) {
      case End::Fall:
        break;
      case End::InnerLoop:
        code.push_back(i_type(9, kInner, kInner, 0xFFFF));
        code.push_back(branch_to(5, kInner, 0, kMain + 4 * static_cast<uint32_t>(code.size()),
                                 kMain + 4 * loop_start));  // bne inner, zero, loop_start
        code.push_back(slot());
        break;
      case End::Branch: {
        static constexpr std::pair<unsigned, unsigned> kBranches[] = {{4, 99}, {5, 99}, {6, 0},  {7, 0},
                                                                      {1, 0},  {1, 1},  {1, 16}, {1, 17}};
        const auto [op, rt] = kBranches[g.rng_() % 8];
        fixups.push_back({static_cast<unsigned>(code.size()), 0, later});
        code.push_back(i_type(op, g.reg(), rt == 99 ? g.reg() : rt, 0));
        code.push_back(slot());
        break;
      }
      case End::Jump:
      case End::Call:
        fixups.push_back(
            {static_cast<unsigned>(code.size()), 1, blk.end == End::Jump ? later : g.routine(count)});
        code.push_back(blk.end == End::Jump ? 2u << 26 : 3u << 26);
        code.push_back(slot());
        break;
      case End::CallReg:
      case End::JumpReg:
        fixups.push_back(
            {static_cast<unsigned>(code.size()), 2, blk.end == End::JumpReg ? later : g.routine(count)});
        code.push_back(0);
        code.push_back(0);
        code.push_back(blk.end == End::JumpReg ? r_type(kScratch, 0, 0, 0, 8)
                                               : r_type(kScratch, 0, kRa, 0, 9));
        code.push_back(slot());
        break;
    }
  }
  // The loop's tail: count down and go round again from a random block.
  const unsigned tail = static_cast<unsigned>(code.size());
  code.push_back(i_type(9, kOuter, kOuter, 0xFFFF));
  const unsigned reentry = blocks[g.rng_() % count].first;
  code.push_back(branch_to(5, kOuter, 0, kMain + 4 * tail + 4, kMain + 4 * reentry));
  code.push_back(slot());
  code.push_back(0x1000FFFF);  // b .
  code.push_back(0);
  auto address_of = [&](unsigned target) {
    if (target > count) return kRoutines + 64 * (target - count - 1);
    return kMain + 4 * (target == count ? tail : blocks[target].first);
  };
  for (const Fixup& f : fixups) {
    const uint32_t at = kMain + 4 * f.at, to = address_of(f.block);
    if (f.kind == 0) code[f.at] |= (to - at - 4) >> 2 & 0xFFFF;
    if (f.kind == 1) code[f.at] |= (to >> 2) & 0x3FFFFFF;
    if (f.kind == 2) {
      code[f.at] = i_type(15, 0, kScratch, to >> 16);
      code[f.at + 1] = i_type(13, kScratch, kScratch, to);
    }
  }
  for (auto& [at, target] : patches) {
    target = patchable.empty() ? at : patchable[g.rng_() % patchable.size()];
    const uint32_t word = patchable.empty() ? 0 : g.instruction(false);
    code[at] = i_type(15, 0, kPatch, word >> 16);
    code[at + 1] = i_type(13, kPatch, kPatch, word);
    code[at + 2] = i_type(43, kCodeBase, kPatch, 4 * target);
  }
  return p;
}

struct State {
  std::vector<uint32_t> words;
  uint64_t icount, cycles, exceptions;
  bool operator==(const State&) const = default;
};

template <class Drive>
State run(const Program& program, uint32_t seed, MachineConfig config, Drive drive) {
  config.irq_device = true;
  Machine m(config);
  m.load(program.image());
  std::mt19937 values(seed);
  CpuState& s = m.cpu();
  const uint32_t interesting[] = {0, 1, 31, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (unsigned r = 1; r <= kLastDest; ++r) s.r[r] = values() % 3 ? values() : interesting[values() % 6];
  std::vector<uint8_t> bytes(512);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(values());
  m.poke_bytes(kData - 256, bytes);
  s.r[kOuter] = 4 + values() % 8;
  s.r[kCodeBase] = kMain;
  s.r[kDataBase] = kData;
  s.r[kLedBase] = kLed;
  s.r[kIrqBase] = kIrq;
  s.cp0.status = 0x401;  // interrupts on, line 2 unmasked
  s.hi = values();
  s.lo = values();
  drive(m);
  State st{std::vector<uint32_t>(s.r, s.r + 32), s.icount, s.cycles(), m.exceptions_taken()};
  for (uint32_t v : {s.hi, s.lo, s.pc, s.cp0.status, s.cp0.cause(), s.cp0.epc, s.cp0.badvaddr})
    st.words.push_back(v);
  for (uint32_t off = 0; off < 512; off += 4) st.words.push_back(*m.peek_word(kData - 256 + off));
  for (uint32_t a = kMain; a < kMain + 4 * program.main.size(); a += 4) st.words.push_back(*m.peek_word(a));
  return st;
}

TEST(Translator, ChainedBlocksMatchTheInterpreter) {
  uint64_t translated = 0, reclaimed = 0;
  MachineConfig interpreter;
  interpreter.host_code = false;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    const Program program = random_program(seed);
    const State reference = run(program, seed, interpreter, [](Machine& m) {
      ASSERT_EQ(m.run(5'000'000), StopReason::Spin);
      EXPECT_EQ(m.blocks_translated(), 0u);
    });
    const State stepped = run(program, seed, {}, [](Machine& m) {
      std::optional<StopReason> stop;
      for (int i = 0; i < 1'000'000 && !stop; ++i) stop = m.step();
      EXPECT_EQ(stop, StopReason::Spin);
    });
    EXPECT_TRUE(stepped == reference) << "seed " << seed;
    for (const Tier& tier : kTiers) {
      const State whole = run(program, seed, tier_config(tier), [&](Machine& m) {
        ASSERT_EQ(m.run(5'000'000), StopReason::Spin);
        translated += m.blocks_translated();
        reclaimed += m.code_regions_reclaimed();
      });
      const State pieces = run(program, seed, tier_config(tier), [&](Machine& m) {
        std::mt19937 cuts(seed);
        StopReason r;
        while ((r = m.run(m.cpu().icount + 1 + cuts() % 61)) == StopReason::Limit) {
        }
        EXPECT_EQ(r, StopReason::Spin);
      });
      EXPECT_TRUE(whole == reference) << "seed " << seed << ", " << tier.name;
      EXPECT_TRUE(pieces == reference) << "seed " << seed << ", " << tier.name;
      if (whole != reference) {
        for (size_t i = 0; i < whole.words.size(); ++i)
          if (whole.words[i] != reference.words[i])
            ADD_FAILURE() << "seed " << seed << " word " << i << ": " << std::hex << whole.words[i] << " vs "
                          << reference.words[i];
        EXPECT_EQ(whole.icount, reference.icount);
      }
    }
  }
#if defined(__x86_64__)
  EXPECT_GT(translated, 0u);
  EXPECT_GT(reclaimed, 0u);
#endif
}

}  // namespace chained

// A register jump to an address that no block has (here 0, outside RAM) must
// miss the table of indirect destinations and fault like the interpreter.
TEST(Translator, RegisterJumpToAddressZeroFaults) {
  const std::vector<uint32_t> words = {
      0x3c136210,  // lui s3, 0x6210
      0x08000004,  // j 0x40000010
      0x00000000, 0x00000000,
      0x1a600027,  // blez s3, ... (not taken)
      0x00000040,  // sll zero, zero, 1
      0x00000009,  // jalr zero, zero
      0x00000000,
  };
  // At the vector: return past the faulting instruction.
  const std::vector<uint32_t> handler = {0x401a7000, 0x00000000, 0x275a0004, 0x03400008, 0x42000010};
  ElfImage image;
  image.entry = Ram::kBase;
  std::vector<uint8_t> bytes(0x180 + 4 * handler.size());
  auto place = [&](size_t at, const std::vector<uint32_t>& code) {
    for (size_t i = 0; i < 4 * code.size(); ++i)
      bytes[at + i] = static_cast<uint8_t>(code[i / 4] >> (8 * (i % 4)));
  };
  place(0, words);
  place(0x180, handler);
  image.segments.push_back({Ram::kBase, bytes, static_cast<uint32_t>(bytes.size())});
  std::vector<uint32_t> ends;
  for (const bool host_code : {true, false}) {
    MachineConfig config;
    config.host_code = host_code;
    config.warm_up_runs = 0;
    Machine m(config);
    m.load(image);
    EXPECT_EQ(m.run(1000), StopReason::Limit);
    ends.push_back(m.cpu().pc);
    ends.push_back(m.cpu().cp0.epc);
  }
  EXPECT_EQ(ends[0], ends[2]);
  EXPECT_EQ(ends[1], ends[3]);
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// A stop request from another thread (as from a signal handler) ends a run
// that goes round in translated code for ever, and the run resumes exactly.
TEST(Translator, StopRequestEndsEndlessTranslatedLoops) {
  constexpr uint32_t kBase = 0x40010000;
  auto word = [](uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
  };
  const uint32_t addiu_a0 = word(9, 4, 4, 1), addiu_t0 = word(9, 8, 8, 1);
  const uint32_t jump_to_0 = 2u << 26 | ((kBase >> 2) & 0x3FFFFFF), jump_to_16 = jump_to_0 + 4;
  const struct {
    const char* name;
    std::vector<uint32_t> code;
  } loops[] = {
      {"one block", {addiu_a0, addiu_t0, word(4, 0, 0, 0xFFFD), 0}},  // b to itself
      {"two linked blocks", {addiu_a0, jump_to_16, 0, 0, addiu_t0, jump_to_0, 0}},
      {"an indirect jump", {addiu_a0, 0x01200008 /* jr t1 */, addiu_t0}},
  };
  for (const auto& loop : loops) {
    Machine m;
    ElfSegment seg;
    seg.vaddr = kBase;
    for (uint32_t w : loop.code)
      for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    seg.memsz = static_cast<uint32_t>(seg.bytes.size());
    m.load(ElfImage{kBase, {seg}});
    m.cpu().r[9] = kBase;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      m.request_stop();
    });
    EXPECT_EQ(m.run(20'000'000'000), StopReason::Interrupted) << loop.name;  // not Limit: seconds later
    stopper.join();
    const uint64_t stopped_at = m.cpu().icount;
    ASSERT_EQ(m.run(stopped_at + 1001), StopReason::Limit) << loop.name;
    EXPECT_EQ(m.cpu().icount, stopped_at + 1001) << loop.name;
    // a0 and t0 count the rounds: together they give the instructions run.
    const uint64_t per_round = loop.code.size() == 4 ? 4 : loop.code.size() == 7 ? 6 : 3;
    const uint64_t rounds = m.cpu().r[4];
    EXPECT_LE(rounds * per_round - per_round, m.cpu().icount) << loop.name;
    EXPECT_GE(rounds * per_round, m.cpu().icount) << loop.name;
  }
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// Hundreds of blocks, each of which calls one routine and goes back to a
// dispatcher that picks the next one at random, in a code space that holds a
// fraction of them: the regions of the routine and of the dispatcher are
// reclaimed while blocks linked to them live on, and those links must be
// undone. Every tier ends as the interpreter does.
TEST(Translator, LinksIntoReclaimedRegionsAreUndone) {
  constexpr uint32_t kDispatch = 0x40010000, kBlocks = 0x40011000, kRoutine = 0x40030000, kTable = 0x40040000;
  constexpr unsigned kCount = 256, kRounds = 20000;
  constexpr unsigned t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t7 = 15, s1 = 17, s2 = 18, s3 = 19, t9 = 25;
  auto r_type = [](unsigned rs, unsigned rt, unsigned rd, unsigned sa, unsigned funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
  };
  auto i_type = [](unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
  };
  const std::vector<uint32_t> dispatch = {
      r_type(s1, s2, 0, 0, 25),        // multu s1, s2
      r_type(0, 0, s1, 0, 18),         // mflo s1
      i_type(9, s1, s1, 12345),        // addiu s1, s1, 12345
      r_type(0, s1, t7, 16, 2),        // srl t7, s1, 16
      i_type(12, t7, t7, kCount - 1),  // andi t7, t7, 255
      r_type(0, t7, t7, 2, 0),         // sll t7, t7, 2
      r_type(t7, s3, t7, 0, 33),       // addu t7, t7, s3
      i_type(35, t7, t7, 0),           // lw t7, 0(t7)
      r_type(t7, 0, 0, 0, 8),          // jr t7
      0,
  };
  std::vector<uint32_t> blocks, table;
  for (unsigned i = 0; i < kCount; ++i) {
    table.push_back(kBlocks + 4 * static_cast<uint32_t>(blocks.size()));
    const uint32_t back_at = kBlocks + 4 * static_cast<uint32_t>(blocks.size() + 6);
    blocks.insert(blocks.end(),
                  {
                      i_type(9, t0, t0, i + 1),                          // addiu t0, t0, i + 1
                      3u << 26 | ((kRoutine >> 2) & 0x3FFFFFF),          // jal routine
                      r_type(t0, t1, t1, 0, 33),                         // addu t1, t1, t0
                      r_type(t1, t1, t2, 0, 33),                         // addu t2, t1, t1
                      r_type(t0, t2, t0, 0, 38),                         // xor t0, t0, t2
                      i_type(9, t9, t9, 0xFFFF),                         // addiu t9, t9, -1
                      i_type(5, t9, 0, (kDispatch - back_at - 4) >> 2),  // bne t9, zero, dispatch
                      0,
                      0x1000FFFF,  // b .
                      0,
                  });
  }
  const std::vector<uint32_t> routine = {i_type(9, t3, t3, 1), r_type(31, 0, 0, 0, 8),
                                         r_type(t3, t4, t4, 0, 33)};
  auto segment = [](uint32_t at, const std::vector<uint32_t>& words) {
    ElfSegment seg{at, {}, 4 * static_cast<uint32_t>(words.size())};
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return seg;
  };
  const ElfImage image{kDispatch,
                       {segment(kDispatch, dispatch), segment(kBlocks, blocks), segment(kRoutine, routine),
                        segment(kTable, table)}};
  auto run = [&](const MachineConfig& config, uint64_t* reclaimed) {
    Machine m(config);
    m.load(image);
    m.cpu().r[t9] = kRounds;
    m.cpu().r[s1] = 1;
    m.cpu().r[s2] = 1103515245;
    m.cpu().r[s3] = kTable;
    EXPECT_EQ(m.run(), StopReason::Spin);
    if (reclaimed) *reclaimed += m.code_regions_reclaimed();
    std::vector<uint64_t> end(m.cpu().r + t0, m.cpu().r + t4 + 1);
    end.push_back(m.cpu().icount);
    return end;
  };
  MachineConfig interpreter;
  interpreter.host_code = false;
  const std::vector<uint64_t> reference = run(interpreter, nullptr);
  uint64_t reclaimed = 0;
  for (const Tier& tier : kTiers) EXPECT_EQ(run(tier_config(tier), &reclaimed), reference) << tier.name;
#if defined(__x86_64__)
  EXPECT_GT(reclaimed, 2 * translator::CodeSpace::kRegions);
#endif
}

// Code on more pages than the predecoded ones kept: a jump from page to page
// over 5000 pages, gone round three times, drops a page for every new one
// decoded, the page it jumps from among them, and still counts exactly.
TEST(Translator, CodeOnMorePagesThanKeptRunsExactly) {
  constexpr uint32_t kBase = 0x40100000;
  constexpr unsigned kPages = CodeCache::kMaxPages + 904, kPasses = 3;
  static_assert(kPages > CodeCache::kMaxPages);
  ElfImage image{kBase, {}};
  for (unsigned p = 0; p < kPages; ++p) {
    const uint32_t at = kBase + (p << 12), next = p + 1 < kPages ? at + 0x1000 : kBase + (kPages << 12);
    const uint32_t words[] = {0x25080001 /* addiu t0, t0, 1 */, 2u << 26 | ((next >> 2) & 0x3FFFFFF), 0};
    ElfSegment seg{at, {}, sizeof words};
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    image.segments.push_back(seg);
  }
  const uint32_t tail[] = {0x2739ffff /* addiu t9, t9, -1 */,
                           0x13200003 /* beq t9, zero, spin */,
                           0,
                           2u << 26 | ((kBase >> 2) & 0x3FFFFFF) /* j kBase */,
                           0,
                           0x1000ffff,
                           0};
  ElfSegment end{kBase + (kPages << 12), {}, sizeof tail};
  for (uint32_t w : tail)
    for (int i = 0; i < 4; ++i) end.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  image.segments.push_back(end);
  MachineConfig interpreter;
  interpreter.host_code = false;
  for (const MachineConfig& config : {interpreter, tier_config(kTiers[0]), tier_config(kTiers[1])}) {
    Machine m(config);
    m.load(image);
    m.cpu().r[25] = kPasses;
    ASSERT_EQ(m.run(), StopReason::Spin);
    EXPECT_EQ(m.cpu().r[8], kPages * kPasses);
    EXPECT_EQ(m.cpu().icount, uint64_t{kPasses} * (3 * kPages + 5) - 2);
  }
}

}  // namespace
}  // namespace boardsim
