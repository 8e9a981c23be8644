// Multiply and divide: signed and unsigned 64-bit products and 32-bit
// quotients and remainders, every divisor computed at run time.
#include "common.h"

int main() {
  uint32_t a = bench_seed(), b = a >> 5 | 1;
  int32_t c = -static_cast<int32_t>(a >> 9);
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) {
    const uint64_t p = static_cast<uint64_t>(a) * b;
    const int64_t q = static_cast<int64_t>(c) * static_cast<int32_t>(b);
    a = static_cast<uint32_t>(p >> 32) + static_cast<uint32_t>(q) + i;
    b = (b ^ static_cast<uint32_t>(p)) | 1;
    const uint32_t divisor = (a & 0xffff) | 1;
    c = c / static_cast<int32_t>(divisor | 2) + static_cast<int32_t>(b % divisor) - 12345;
  }
  return bench_report("muldiv", a ^ b ^ static_cast<uint32_t>(c));
}
