// A branchy switch: a small byte-code interpreter whose dispatch is an
// indirect jump through a table, over a pseudo-random program.
#include "common.h"

namespace {

constexpr uint32_t program_size = 4096;
uint8_t program[program_size];

// Interprets the whole program once. The four registers feed one another, and the result mixes all
// of them, so the work on each one counts.
uint32_t run(uint32_t seed) {
  uint32_t a = seed, b = seed >> 3, c = 7, d = 0;
  for (uint32_t pc = 0; pc < program_size; ++pc) {
    switch (program[pc]) {
      case 0:
        a += b;
        break;
      case 1:
        b ^= a;
        break;
      case 2:
        c = c * 2 + 1;
        break;
      case 3:
        d -= c;
        break;
      case 4:
        a = (a << 3) | (a >> 29);
        break;
      case 5:
        if (a & 1) b += 5;
        break;
      case 6:
        c ^= d >> 2;
        break;
      case 7:
        d += a & 0xff;
        break;
      case 8:
        if (b > c) a ^= d;
        break;
      case 9:
        b -= 0x1234;
        break;
      case 10:
        c += b >> 7;
        break;
      case 11:
        d = ~d;
        break;
      case 12:
        // Together with the loop's own increment this skips one instruction. At pc 4095 it gives
        // 4097 after the loop step, and the less-than test still ends the run.
        if (d & 0x10) ++pc;
        break;
      case 13:
        a -= c;
        break;
      case 14:
        b = b + (b << 2);
        break;
      default:
        c ^= a;
        break;
    }
  }
  return a ^ b ^ c ^ d;
}

}  // namespace

int main() {
  uint32_t s = bench_seed();
  for (uint8_t& op : program) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The mask keeps opcodes in 0-15, so 15 is the one value that reaches the default case.
    op = static_cast<uint8_t>(s & 15);
  }
  uint32_t sum = 0;
  // Seeding each pass with the running sum makes it depend on the pass before.
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) sum += run(sum + i);
  return bench_report("switch", sum);
}
