// A memory-heavy walk: word, halfword and byte loads and stores over 112 KiB,
// each step's address taken from the data just loaded.
#include "common.h"

namespace {
constexpr uint32_t cells = 16384;
uint32_t words[cells];
uint16_t halves[cells];
uint8_t bytes[cells];
}  // namespace

int main() {
  uint32_t s = bench_seed();
  for (uint32_t i = 0; i < cells; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    words[i] = s;
    halves[i] = static_cast<uint16_t>(s >> 8);
    bytes[i] = static_cast<uint8_t>(s >> 3);
  }
  uint32_t j = 0, k = 1, sum = 0;
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) {
    const uint32_t w = words[j];
    const uint32_t h = halves[k];
    const uint32_t b = bytes[j ^ k];
    words[k] = w + b;
    halves[j] = static_cast<uint16_t>(h + w);
    bytes[k] = static_cast<uint8_t>(b ^ h);
    sum += w ^ h ^ b;
    j = (j + w) & (cells - 1);
    k = (k + h + 1) & (cells - 1);
  }
  return bench_report("memwalk", sum ^ words[0] ^ halves[1] ^ bytes[2]);
}
