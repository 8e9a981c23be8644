// The size of the host code the translator writes for a few fixed blocks,
// against a table of known sizes: a change of code quality (a longer
// sequence for a common instruction, a lost register allocation) shows up
// here as a changed size, which the change has to carry into the table on
// purpose, visible in review.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "code_cache.h"
#include "translator/block_plan.h"
#include "translator/emitter.h"

namespace boardsim {
namespace {

constexpr uint32_t kAt = 0x40001000;

struct GoldenBlock {
  const char* name;
  std::vector<uint32_t> words;  // from kAt
  size_t host_bytes;            // what the translator writes now
};

// To update after a deliberate change: run this test; its failure message
// lists every block's size now, to copy into host_bytes below.
const GoldenBlock kGolden[] = {
    {"alu and shifts to jr ra",
     {
         0x00851021,  // addu v0, a0, a1
         0x00451823,  // subu v1, v0, a1
         0x00031080,  // sll v0, v1, 2
         0x00431025,  // or v0, v0, v1
         0x3042ffff,  // andi v0, v0, 0xffff
         0x03e00008,  // jr ra
         0x00000000,  // nop
     },
     181},
    {"counted loop to itself",
     {
         0x2508ffff,  // addiu t0, t0, -1
         0x01284821,  // addu t1, t1, t0
         0x1500fffd,  // bnez t0, kAt
         0x00000000,  // nop
     },
     178},
    {"loads and stores, then j",
     {
         0x8c880000,  // lw t0, 0(a0)
         0x80890004,  // lb t1, 4(a0)
         0x01094021,  // addu t0, t0, t1
         0xaca80000,  // sw t0, 0(a1)
         0xa4a90006,  // sh t1, 6(a1)
         0x08000500,  // j 0x40001400
         0x00000000,  // nop
     },
     374},
    {"call with the delay slot used",
     {
         0x27bdffe8,  // addiu sp, sp, -24
         0x0c000500,  // jal 0x40001400
         0xafbf0010,  // sw ra, 16(sp)
     },
     167},
    {"multiply, divide and HI/LO",
     {
         0x00850018,  // mult a0, a1
         0x00001012,  // mflo v0
         0x0085001b,  // divu a0, a1
         0x00001810,  // mfhi v1
         0x03e00008,  // jr ra
         0x00431021,  // addu v0, v0, v1
     },
     258},
    {"unaligned word load and store",
     {
         0x88880003,  // lwl t0, 3(a0)
         0x98880000,  // lwr t0, 0(a0)
         0xa8a80003,  // swl t0, 3(a1)
         0xb8a80000,  // swr t0, 0(a1)
         0x03e00008,  // jr ra
         0x00000000,  // nop
     },
     554},
};

// The block's predecoded page (entries from kAt, then the page's end) as the
// code cache builds it.
std::vector<Decoded> predecoded_page(const std::vector<uint32_t>& words) {
  std::vector<Decoded> page(CodeCache::kPageWords + 1);
  const uint32_t page_start = kAt & ~0xFFFu;
  uint16_t following = 0;
  for (int i = CodeCache::kPageWords - 1; i >= 0; --i) {
    const uint32_t pc = page_start + 4 * i;
    const size_t k = (pc - kAt) / 4;
    Decoded d = predecode(pc >= kAt && k < words.size() ? words[k] : 0, pc);
    d.blocklen = (handler_facts(d.kind) & kBranch) ? 2 : static_cast<uint16_t>(1 + following);
    following = d.blocklen;
    page[i] = d;
  }
  page[CodeCache::kPageWords].pc = page_start + 0x1000;
  page[CodeCache::kPageWords].kind = HandlerKind::page_end;
  return page;
}

size_t host_bytes(const std::vector<uint32_t>& words) {
  const std::vector<Decoded> page = predecoded_page(words);
  const translator::BlockPlan plan = translator::plan_block(&page[(kAt & 0xFFF) / 4]);
  std::vector<uint8_t> buffer(1 << 20);
  translator::EmitContext context{};
  context.exit = buffer.data();
  context.code_flags = reinterpret_cast<const uint8_t*>(uintptr_t{0x10000000});  // low, as in a run
  // Addresses as in a run, never followed while writing: the table on the
  // heap, above 4 GiB.
  context.indirect_table = reinterpret_cast<const translator::IndirectEntry*>(uintptr_t{0x7f0000000000});
  context.indirect_mask = 4095;
  context.stop_flag_offset = 0x100;
  const translator::EmittedBlock block =
      translator::emit_block(plan, context, buffer.data() + 4096, buffer.size() - 4096);
  return block.code ? block.size : 0;
}

TEST(HostCode, FixedBlocksKeepTheirSize) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "host code is written for x86-64 only";
#endif
  std::ostringstream now, changed;
  for (const GoldenBlock& g : kGolden) {
    const size_t bytes = host_bytes(g.words);
    now << "  \"" << g.name << "\": " << bytes << "\n";
    if (bytes != g.host_bytes)
      changed << "  \"" << g.name << "\": " << g.host_bytes << " -> " << bytes << " bytes\n";
  }
  EXPECT_TRUE(changed.str().empty()) << "host code of fixed blocks changed size (was -> now):\n"
                                     << changed.str()
                                     << "If the change is deliberate, put the new sizes into kGolden in "
                                     << "sim/tests/host_code_size_test.cpp. All sizes now:\n"
                                     << now.str();
}

}  // namespace
}  // namespace boardsim
