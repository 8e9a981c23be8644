// SHA-256 over a 1 KiB buffer, each digest fed back into the buffer. The
// compress function is unrolled into one block of several hundred
// instructions, as tuned implementations are.
#include <string.h>

#include "check.h"

namespace {

constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

struct Digest {
  uint32_t h[8];
};

// n must be from 1 to 31, because a shift by 32 is undefined.
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into d, which is both the input state and the result.
void compress(Digest& d, const uint8_t* block) {
  uint32_t w[64];
#pragma GCC unroll 16
  // Builds big-endian words from single bytes, so neither the host's byte order nor the alignment
  // of block matters.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           block[4 * i + 3];
#pragma GCC unroll 48
  // Must run in ascending order, as each word uses the one two places back. Sums wrap modulo 2^32
  // by design.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The fourth word is called dd because d is already the digest.
  uint32_t a = d.h[0], b = d.h[1], c = d.h[2], e = d.h[4], f = d.h[5], g = d.h[6], h = d.h[7], dd = d.h[3];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    // t1 and t2 need the values from before the shift below. In t1, e selects bits of f or g; in
    // t2, each bit is the majority of a, b and c.
    const uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The moves run from h upwards so that each variable takes its neighbour's old value; in the
    // reverse order one value would spread through all.
    h = g;
    g = f;
    f = e;
    e = dd + t1;
    dd = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  d.h[0] += a, d.h[1] += b, d.h[2] += c, d.h[3] += dd, d.h[4] += e, d.h[5] += f, d.h[6] += g, d.h[7] += h;
}

// Compresses full blocks straight from data, then pads the remainder in a separate buffer, so the
// input is neither changed nor read past its end.
Digest sha256(const uint8_t* data, uint32_t length) {
  Digest d{{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}};
  uint32_t done = 0;
  for (; length - done >= 64; done += 64) compress(d, data + done);
  uint8_t tail[128] = {};
  const uint32_t rest = length - done;
  memcpy(tail, data + done, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes need 9 bytes: 55 left over just fit into one block, 56
  // need a second.
  const uint32_t tail_length = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(length) * 8;
  // Stores the length in bits, big-endian, at the end of the last block. For 3 bytes it is 24, so
  // the final byte is 0x18.
  for (int i = 0; i < 8; ++i) tail[tail_length - 1 - i] = uint8_t(bits >> (8 * i));
  for (uint32_t at = 0; at < tail_length; at += 64) compress(d, tail + at);
  return d;
}

bool digest_is(const char* text, const Digest& expected) {
  const Digest d = sha256(reinterpret_cast<const uint8_t*>(text), strlen(text));
  // Compares whole words, so the expected values can be written as numbers on a host of either
  // byte order.
  return memcmp(d.h, expected.h, sizeof d.h) == 0;
}

uint8_t buffer[1024];

}  // namespace

int main() {
  // The first text fits one padded block; the second is 56 bytes long and so exercises the
  // two-block tail.
  const bool known_answers =
      digest_is("abc", {{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61,
                         0xf20015ad}}) &&
      digest_is(
          "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          {{0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039, 0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1}});
  BenchRandom random{bench_seed()};
  for (uint8_t& byte : buffer) byte = uint8_t(random.next());
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    // 1024 is a multiple of 64, so the tail holds padding alone and each round compresses 17
    // blocks.
    const Digest d = sha256(buffer, sizeof buffer);
    // The 32 slots of 32 bytes cover the buffer exactly, so 32 rounds replace all of it.
    memcpy(buffer + (round % 32) * 32, d.h, sizeof d.h);
    checksum ^= d.h[round % 8];
  }
  return bench_finish("sha256", checksum, known_answers);
}
