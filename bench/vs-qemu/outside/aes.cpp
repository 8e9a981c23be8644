// AES-128 in CBC mode, byte-oriented as on small processors: S-box look-ups,
// ShiftRows and MixColumns with xtime, the S-box computed at start.
#include <string.h>

#include "check.h"

namespace {

uint8_t sbox[256];

// Multiplies by x in GF(2^8). A bit shifted out at the top is folded back in as 0x1b, so 0x80
// gives 0x1b and 0x40 gives 0x80.
uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ (x & 0x80 ? 0x1b : 0)); }

// Shift-and-add multiplication without carries: a is doubled once per bit of b and added by xor
// where that bit is set.
uint8_t gf_multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) product ^= a;
  return product;
}

void make_sbox() {
  for (int x = 0; x < 256; ++x) {
    uint8_t inverse = 0;
    // Zero has no inverse, so for x = 0 the search is skipped and inverse stays 0, which makes
    // sbox[0] equal 0x63.
    for (int y = 1; y < 256 && x; ++y)
      if (gf_multiply(uint8_t(x), uint8_t(y)) == 1) inverse = uint8_t(y);
    uint8_t s = inverse;
    // Xors the inverse with its rotations left by 1 to 4. For x = 1 the inverse is 1, s becomes
    // 0x1f and the entry is 0x7c.
    for (int shift = 1; shift < 5; ++shift) s ^= uint8_t((inverse << shift) | (inverse >> (8 - shift)));
    sbox[x] = uint8_t(s ^ 0x63);
  }
}

struct Key {
  uint8_t round_keys[176];
};

// Reads 16 key bytes and needs make_sbox to have run. Each new word is the word 16 bytes back
// xored with the preceding word.
Key expand_key(const uint8_t* key) {
  Key k;
  memcpy(k.round_keys, key, 16);
  uint8_t rcon = 1;
  for (int i = 16; i < 176; i += 4) {
    uint8_t t[4] = {k.round_keys[i - 4], k.round_keys[i - 3], k.round_keys[i - 2], k.round_keys[i - 1]};
    // The first word of each round key is rotated by one byte, substituted and given the round
    // constant. t[0] is overwritten first, so its old value is kept for t[3].
    if (i % 16 == 0) {
      const uint8_t first = t[0];
      t[0] = uint8_t(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = xtime(rcon);
    }
    for (int j = 0; j < 4; ++j) k.round_keys[i + j] = uint8_t(k.round_keys[i + j - 16] ^ t[j]);
  }
  return k;
}

// Works in place on 16 bytes stored column by column: row r of column c is s[4 * c + r].
void encrypt_block(const Key& k, uint8_t* s) {
  for (int i = 0; i < 16; ++i) s[i] ^= k.round_keys[i];
  for (int round = 1; round <= 10; ++round) {
    uint8_t t[16];
    // SubBytes and ShiftRows: row r of column c comes from column c + r.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[4 * c + r] = sbox[s[4 * ((c + r) & 3) + r]];
    // The tenth round leaves out MixColumns.
    if (round < 10) {
      for (int c = 0; c < 4; ++c) {
        uint8_t* col = t + 4 * c;
        // Both values are taken before the column changes, because col[3] still needs the old
        // col[0]. The first update then amounts to 2*a0 ^ 3*a1 ^ a2 ^ a3.
        const uint8_t all = uint8_t(col[0] ^ col[1] ^ col[2] ^ col[3]), first = col[0];
        col[0] ^= uint8_t(all ^ xtime(uint8_t(col[0] ^ col[1])));
        col[1] ^= uint8_t(all ^ xtime(uint8_t(col[1] ^ col[2])));
        col[2] ^= uint8_t(all ^ xtime(uint8_t(col[2] ^ col[3])));
        col[3] ^= uint8_t(all ^ xtime(uint8_t(col[3] ^ first)));
      }
    }
    for (int i = 0; i < 16; ++i) s[i] = uint8_t(t[i] ^ k.round_keys[16 * round + i]);
  }
}

uint8_t buffer[1024];

}  // namespace

int main() {
  make_sbox();
  uint8_t key[16], block[16];
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i), block[i] = uint8_t(i * 0x11);
  const Key known = expand_key(key);
  encrypt_block(known, block);
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  const bool ok = memcmp(block, expected, 16) == 0;

  BenchRandom random{bench_seed()};
  for (uint8_t& byte : key) byte = uint8_t(random.next());
  for (uint8_t& byte : buffer) byte = uint8_t(random.next());
  const Key k = expand_key(key);
  // Holds the last ciphertext block. It is not reset between rounds, and the buffer is encrypted
  // in place, so each round depends on all earlier ones.
  uint8_t chain[16] = {};
  uint32_t checksum = 0;
  for (uint32_t round = 0; round < BENCH_SIZE; ++round) {
    for (uint32_t at = 0; at < sizeof buffer; at += 16) {
      for (int i = 0; i < 16; ++i) chain[i] ^= buffer[at + i];
      encrypt_block(k, chain);
      memcpy(buffer + at, chain, 16);
    }
    checksum = checksum * 31 + chain[round & 15];
  }
  return bench_finish("aes", checksum, ok);
}
