// The integer loop: about two dozen instructions of adds, shifts and logic a
// round, with one load from a small table.
#include "common.h"

namespace {
uint32_t table[256];
}

int main() {
  uint32_t s = bench_seed();
  for (uint32_t& entry : table) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    entry = s;
  }
  uint32_t a = s, b = s >> 7, c = ~s;
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) {
    const uint32_t t = table[(a >> 4) & 255];
    a += t ^ i;
    b ^= a << 3;
    c += b >> 5;
    a ^= c + 0x9e37;
    b = (b << 7) | (b >> 25);
    c -= a & 0xff00;
    a += (c >> 11) | b;
  }
  return bench_report("intloop", a ^ b ^ c);
}
