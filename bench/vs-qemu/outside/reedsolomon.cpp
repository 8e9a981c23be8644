// The error-correction code of a QR symbol: Reed-Solomon over GF(256) with
// the polynomial 0x11d, 26 check bytes for each 108-byte data block, by
// polynomial division with log and antilog tables. Every codeword must have
// zero syndromes at the generator's roots.
#include <string.h>

#include "check.h"

namespace {

constexpr int data_length = 108, check_length = 26;

uint8_t exp_table[512], log_table[256];
uint8_t generator[check_length + 1];  // highest power first, generator[0] = 1
uint8_t message[data_length + check_length];

void make_tables() {
  uint32_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp_table[i] = uint8_t(x);
    log_table[x] = uint8_t(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  for (int i = 255; i < 512; ++i) exp_table[i] = exp_table[i - 255];
}

uint8_t multiply(uint8_t a, uint8_t b) { return a && b ? exp_table[log_table[a] + log_table[b]] : 0; }

void make_generator() {
  // The product of (x - a^i) for i = 0 .. check_length - 1.
  memset(generator, 0, sizeof generator);
  generator[0] = 1;
  for (int i = 0; i < check_length; ++i)
    for (int j = i + 1; j > 0; --j) generator[j] ^= multiply(generator[j - 1], exp_table[i]);
}

void encode(uint8_t* codeword) {
  uint8_t remainder[check_length] = {};
  for (int i = 0; i < data_length; ++i) {
    const uint8_t factor = codeword[i] ^ remainder[0];
    memmove(remainder, remainder + 1, check_length - 1);
    remainder[check_length - 1] = 0;
    if (factor) {
      const int log_factor = log_table[factor];
      for (int j = 0; j < check_length; ++j)
        if (generator[j + 1]) remainder[j] ^= exp_table[log_factor + log_table[generator[j + 1]]];
    }
  }
  memcpy(codeword + data_length, remainder, check_length);
}

bool syndromes_are_zero(const uint8_t* codeword) {
  for (int i = 0; i < check_length; ++i) {
    uint8_t value = 0;
    for (int j = 0; j < data_length + check_length; ++j) value = multiply(value, exp_table[i]) ^ codeword[j];
    if (value) return false;
  }
  return true;
}

}  // namespace

int main() {
  make_tables();
  make_generator();
  BenchRandom random{bench_seed()};
  for (int i = 0; i < data_length; ++i) message[i] = uint8_t(random.next());
  bool ok = true;
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    encode(message);
    if (round % 256 == 0) ok = ok && syndromes_are_zero(message);
    checksum = checksum * 5 + message[data_length + round % check_length];
    // The next block: the check bytes shifted into the data.
    message[round % data_length] ^= message[data_length + round % check_length];
  }
  return bench_finish("reedsolomon", checksum, ok);
}
