// A dependent ALU chain: every operation needs the result of the one before,
// so nothing overlaps.
#include "common.h"

int main() {
  uint32_t x = bench_seed();
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) {
    x += 0x9e3779b9u;
    x ^= x >> 15;
    x = (x << 3) - x;
    x ^= x >> 11;
    x |= i;
    x = x + (x << 5);
    x ^= x >> 7;
    x -= 0x61c88647u;
    x = ~(x | 0x10);
    x += x >> 9;
    x = (x < 0x80000000u) ? x + 3 : x ^ 0x55;
  }
  return bench_report("alu_chain", x);
}
