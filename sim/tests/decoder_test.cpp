/*
 * Checks the instruction decoder from three sides: the text it prints, the consistency of its
 * encoding table, and the words it must refuse. The table test works on whatever rows
 * encoding_table() returns, so new rows are covered without a change here. The other two use fixed
 * words and need new entries by hand.
 */
#include <gtest/gtest.h>

#include "isa.h"

namespace boardsim {
namespace {

TEST(Decoder, DisassemblesEveryFormat) {
  struct Case {
    uint32_t word;
    const char* text;
  };
  // Branch and jump targets are printed as absolute addresses, so they depend on this pc. An
  // offset field of 3 gives 0x40000104 + 12 = 0x40000110, and 0xfffe, which is -2, gives
  // 0x400000fc.
  const uint32_t pc = 0x40000100;
  // The same field 0xffff is expected as -1 for addiu and as 0xffff for ori, which pins down sign
  // extension against zero extension.
  const Case cases[] = {
      {0x00000000, "nop"},
      {0x00041080, "sll v0, a0, 2"},
      {0x00041083, "sra v0, a0, 2"},
      {0x00a41006, "srlv v0, a0, a1"},
      {0x00851021, "addu v0, a0, a1"},
      {0x00851022, "sub v0, a0, a1"},
      {0x0085102b, "sltu v0, a0, a1"},
      {0x03e00008, "jr ra"},
      {0x0080f809, "jalr ra, a0"},
      {0x0000000c, "syscall"},
      {0x0007000d, "break 7"},
      {0x00001010, "mfhi v0"},
      {0x00800013, "mtlo a0"},
      {0x0085001a, "div a0, a1"},
      {0x04110003, "bgezal zero, 0x40000110"},
      {0x0480ffff, "bltz a0, 0x40000100"},
      {0x1085fffe, "beq a0, a1, 0x400000fc"},
      {0x1ca00001, "bgtz a1, 0x40000108"},
      {0x0c000040, "jal 0x40000100"},
      {0x2482ffff, "addiu v0, a0, -1"},
      {0x3482ffff, "ori v0, a0, 0xffff"},
      {0x3c028000, "lui v0, 0x8000"},
      {0x40026000, "mfc0 v0, $12"},
      {0x40846800, "mtc0 a0, $13"},
      {0x42000010, "rfe"},
      {0x8fbf0010, "lw ra, 16(sp)"},
      {0x8482fffe, "lh v0, -2(a0)"},
      {0x88820003, "lwl v0, 3(a0)"},
      {0xa0820000, "sb v0, 0(a0)"},
      {0xb8820000, "swr v0, 0(a0)"},
      {0x44000000, "cop1 0x44000000"},
      {0xe8000000, "cop2 0xe8000000"},
      {0x7c000000, ".word 0x7c000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(disassemble(c.word, pc), c.text) << std::hex << c.word;
}

TEST(Decoder, EncodingTableHasNoOverlaps) {
  const auto table = encoding_table();
  for (size_t i = 0; i < table.size(); ++i) {
    // A match bit outside the mask could not equal any masked word, so the row would be dead.
    EXPECT_EQ(table[i].match & ~table[i].mask, 0u) << "row " << i;
    EXPECT_EQ(decode(table[i].match).op, table[i].op) << "row " << i;
    for (size_t j = i + 1; j < table.size(); ++j) {
      // Two rows are disjoint only if they differ in a bit that both test. Matches 0x84000000 and
      // 0x8c000000 under masks of 0xfc000000 differ in 0x08000000, so no word fits both, and the
      // order of rows cannot matter.
      const uint32_t common = table[i].mask & table[j].mask;
      EXPECT_NE((table[i].match ^ table[j].match) & common, 0u) << "rows " << i << " and " << j << " overlap";
    }
  }
}

TEST(Decoder, LaterRevisionsAndNonZeroFieldsAreReserved) {
  const uint32_t reserved[] = {
      0x00200002,                  // srl with rs != 0 (rotr)
      0x00a41046,                  // srlv with sa != 0 (rotrv)
      0x0000000f,                  // sync
      0x0000000a,                  // movz
      0x00850030,                  // tge
      0x00851024 | (1 << 6),       // and with sa != 0
      0x03e00408,                  // jr with rd != 0 / hint
      0x04020000,                  // bltzl
      0x040c0000,                  // teqi
      0x18a10001,                  // blez with rt != 0
      0x3c228000,                  // lui with rs != 0
      0x40026001,                  // mfc0 with low bits set
      0x42000001,                  // tlbr
      0x42000018,                  // eret
      0x50000000,                  // beql
      0x70851002,                  // mul
      0x7c000000,                  // special3
      0x80000000 | (0x27u << 26),  // lwu
      0xbc000000,                  // cache
      0xc0000000,                  // lwc0 / ll
      0xd0000000,                  // lld
      0xe0000000,                  // swc0 / sc
      0xdc000000,                  // ld
  };
  for (uint32_t w : reserved) EXPECT_EQ(decode(w).op, Op::reserved) << std::hex << w;
  // Coprocessor words need a result of their own, apart from reserved. In the list above,
  // 0xc0000000 and 0xe0000000 are reserved, while 0xc4000000 and 0xec000000 here are cop_unusable.
  for (uint32_t w : {0x44000000u, 0x46200000u, 0x4a000000u, 0x4c000000u, 0xc4000000u, 0xecu << 24})
    EXPECT_EQ(decode(w).op, Op::cop_unusable) << std::hex << w;
}

}  // namespace
}  // namespace boardsim
