// Stretches of register instructions, loads, stores and branches run as host code in
// run(), but are interpreted one by one in step(): random programs must end
// in the same state either way, however the run is cut up and wherever a loop
// re-enters the stretch. Their accesses go to a data page, to the page of the
// code itself (each store drops its predecoded form) and to the LED port.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "test_support.h"

namespace boardsim {
namespace {

constexpr uint32_t kStart = 0x40000F00;  // the code crosses a page boundary
constexpr unsigned kCounter = 25;        // $t9 counts the loop
// Base registers of the accesses: code page, data page, LED port. Neither
// these nor the counter are random destinations.
constexpr unsigned kCodePageBase = 26, kDataBase = 27, kLedBase = 28;
constexpr uint32_t kCodePageData = 0x40001800, kData = 0x40008000, kLed = 0xA0000000;

uint32_t r_type(unsigned rs, unsigned rt, unsigned rd, unsigned sa, unsigned funct) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t i_type(unsigned op, unsigned rs, unsigned rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }

// One random instruction of the translated kinds (and div, which is not, so
// that stretches end in odd places).
uint32_t random_instruction(std::mt19937& rng) {
  auto reg = [&] { return static_cast<unsigned>(rng() % 32); };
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
    const uint32_t offset = base == kLedBase ? (rng() % (5 - size)) & ~(size - 1) : (rng() % 512 - 256) & ~(size - 1);
    return i_type(op, base, op >= 40 ? reg() : dest(), offset);
  }
  switch (rng() % 28) {
    case 0: return r_type(0, reg(), dest(), sa, 0);   // sll
    case 1: return r_type(0, reg(), dest(), sa, 2);   // srl
    case 2: return r_type(0, reg(), dest(), sa, 3);   // sra
    case 3: return r_type(reg(), reg(), dest(), 0, 4);  // sllv
    case 4: return r_type(reg(), reg(), dest(), 0, 6);  // srlv
    case 5: return r_type(reg(), reg(), dest(), 0, 7);  // srav
    case 6: return r_type(0, 0, dest(), 0, 16);       // mfhi
    case 7: return r_type(reg(), 0, 0, 0, 17);        // mthi
    case 8: return r_type(0, 0, dest(), 0, 18);       // mflo
    case 9: return r_type(reg(), 0, 0, 0, 19);        // mtlo
    case 10: return r_type(reg(), reg(), 0, 0, 24);   // mult
    case 11: return r_type(reg(), reg(), 0, 0, 25);   // multu
    case 12: return r_type(reg(), reg(), 0, 0, 26);   // div
    case 13: return r_type(reg(), reg(), dest(), 0, 33);  // addu
    case 14: return r_type(reg(), reg(), dest(), 0, 35);  // subu
    case 15: return r_type(reg(), reg(), dest(), 0, 36);  // and
    case 16: return r_type(reg(), reg(), dest(), 0, 37);  // or
    case 17: return r_type(reg(), reg(), dest(), 0, 38);  // xor
    case 18: return r_type(reg(), reg(), dest(), 0, 39);  // nor
    case 19: return r_type(reg(), reg(), dest(), 0, 42);  // slt
    case 20: return r_type(reg(), reg(), dest(), 0, 43);  // sltu
    case 21: return i_type(9, reg(), dest(), imm);    // addiu
    case 22: return i_type(10, reg(), dest(), imm);   // slti
    case 23: return i_type(11, reg(), dest(), imm);   // sltiu
    case 24: return i_type(12, reg(), dest(), imm);   // andi
    case 25: return i_type(13, reg(), dest(), imm);   // ori
    case 26: return i_type(14, reg(), dest(), imm);   // xori
    default: return i_type(15, 0, dest(), imm);       // lui
  }
}

ElfImage random_program(std::mt19937& rng, unsigned length) {
  std::vector<uint32_t> code;
  bool in_delay_slot = false;
  for (unsigned i = 0; i < length; ++i) {
    // Now and then a branch or jump a few instructions ahead, never into the
    // loop's tail and never in a delay slot.
    if (!in_delay_slot && i + 2 < length && rng() % 6 == 0) {
      const uint32_t skip = 1 + rng() % std::min<uint32_t>(4, length - i - 2);
      const unsigned rs = rng() % 32, rt = rng() % 32;
      switch (rng() % 9) {
        case 0: code.push_back(i_type(4, rs, rt, skip)); break;  // beq
        case 1: code.push_back(i_type(5, rs, rt, skip)); break;  // bne
        case 2: code.push_back(i_type(6, rs, 0, skip)); break;   // blez
        case 3: code.push_back(i_type(7, rs, 0, skip)); break;   // bgtz
        case 4: code.push_back(i_type(1, rs, 0, skip)); break;   // bltz
        case 5: code.push_back(i_type(1, rs, 1, skip)); break;   // bgez
        case 6: code.push_back(i_type(1, rs, 16, skip)); break;  // bltzal
        case 7: code.push_back(i_type(1, rs, 17, skip)); break;  // bgezal
        default: code.push_back(2u << 26 | (((kStart >> 2) + i + 1 + skip) & 0x3FFFFFF)); break;  // j
      }
      in_delay_slot = true;
      continue;
    }
    code.push_back(random_instruction(rng));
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
Result run_with(const ElfImage& image, uint32_t seed, Drive drive) {
  Machine m;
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

TEST(NativeRuns, RandomStretchesMatchSingleSteps) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const ElfImage image = random_program(rng, 20 + rng() % 80);
    const Result whole = run_with(image, seed, [](Machine& m) { EXPECT_EQ(m.run(), StopReason::Spin); });
    const Result stepped = run_with(image, seed, [](Machine& m) {
      std::optional<StopReason> stop;
      for (int i = 0; i < 100000 && !stop; ++i) stop = m.step();
      EXPECT_EQ(stop, StopReason::Spin);
    });
    const Result pieces = run_with(image, seed, [&](Machine& m) {
      std::mt19937 cuts(seed);
      StopReason r;
      while ((r = m.run(m.cpu().icount + 1 + cuts() % 37)) == StopReason::Limit) {
      }
      EXPECT_EQ(r, StopReason::Spin);
    });
    EXPECT_TRUE(stepped == whole) << "seed " << seed;
    EXPECT_TRUE(pieces == whole) << "seed " << seed;
  }
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// A loop that stores into its own page at every pass has the page translated
// again each time, until the host-code arena is full and the whole cache
// starts afresh; neither the loop nor the routine it calls on another page
// may notice.
TEST(NativeRuns, CodeRewrittenOverAndOverStaysRight) {
  constexpr unsigned kAdds = 1000, kPasses = 12000;  // about 100 MiB of host code in all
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
  routine.push_back(r_type(31, 0, 0, 0, 8));                    // jr $ra
  routine.push_back(r_type(10, 9, 10, 0, 33));
  auto segment = [](uint32_t at, const std::vector<uint32_t>& words) {
    ElfSegment seg;
    seg.vaddr = at;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) seg.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    seg.memsz = static_cast<uint32_t>(seg.bytes.size());
    return seg;
  };
  Machine m;
  m.load(ElfImage{kBase, {segment(kBase, code), segment(kRoutine, routine)}});
  m.cpu().r[9] = 3;
  m.cpu().r[kCounter] = kPasses;
  m.cpu().r[kCodePageBase] = kBase + 4 * static_cast<uint32_t>(code.size());  // just past the code
  ASSERT_EQ(m.run(), StopReason::Spin);
  EXPECT_EQ(m.cpu().r[8], 3u * kAdds * kPasses);
  EXPECT_EQ(m.cpu().r[10], 3u * 4 * kPasses);
  EXPECT_EQ(m.cpu().icount, uint64_t{kPasses} * (kAdds + 6 + 5));  // the spin itself does not count
}

}  // namespace
}  // namespace boardsim
