// CRC-32 (the reflected 0xedb88320 polynomial) with a 256-entry table over a
// buffer that changes between rounds; checked against the bit-by-bit form.
#include "check.h"

namespace {

uint32_t table[256];
uint8_t buffer[4096];

// Entry n is what eight single-bit steps make of a register holding n, so crc32 can take a whole
// byte per look-up. Must run before crc32.
void make_table() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
}

uint32_t crc32(const uint8_t* data, uint32_t length) {
  uint32_t c = 0xffffffffu;
  // The low byte of the register and the input byte pick the entry; the other 24 bits move down
  // and are xored in.
  for (uint32_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
  return ~c;
}

uint32_t crc32_bitwise(const uint8_t* data, uint32_t length) {
  uint32_t c = 0xffffffffu;
  for (uint32_t i = 0; i < length; ++i) {
    c ^= data[i];
    // The negated low bit is a mask of all ones or all zeros, which applies the polynomial without
    // a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & -(c & 1));
  }
  return ~c;
}

}  // namespace

int main() {
  make_table();
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  bool ok = crc32(digits, sizeof digits) == 0xcbf43926u;
  BenchRandom random{bench_seed()};
  for (uint8_t& byte : buffer) byte = uint8_t(random.next() >> 11);
  ok = ok && crc32(buffer, sizeof buffer) == crc32_bitwise(buffer, sizeof buffer);
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    const uint32_t crc = crc32(buffer, sizeof buffer);
    // Changing one byte makes the next round's CRC depend on this one.
    buffer[round % sizeof buffer] ^= uint8_t(crc);
    checksum += crc;
  }
  return bench_finish("crc32", checksum, ok);
}
