// Hash benchmark: digests a 1-Mbit message again and again, checks every
// digest against the stored reference and reports the rate once a second.
#include "rmd160_test.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

// Test images set this to a non-zero mask to corrupt the reference digest.
#ifndef HASHBENCH_REFERENCE_FLIP
#define HASHBENCH_REFERENCE_FLIP 0
#endif

namespace {

constexpr int message_bytes = 131072;  // 1 Mbit
constexpr int message_mbit = 1;
constexpr dword window_ticks = 1000;  // one second of clock ticks

const byte reference_digest[RMD160_DIGEST_BYTES] = {
    0xFC, 0x20, 0x7B, 0x84, 0x40, 0x1C, 0x49, 0x0B, 0x8D, 0x69,
    0x88, 0xD2, 0x49, 0x20, 0x01, 0x90, 0x41, 0x77, 0x72, 0x59,
};

void load_block(dword* X, const byte* bytes) {
  for (int i = 0; i < RMD160_BLOCK_WORDS; ++i, bytes += 4)
    X[i] = dword(bytes[0]) | dword(bytes[1]) << 8 | dword(bytes[2]) << 16 | dword(bytes[3]) << 24;
}

void store_digest(byte* digest, const dword* MDbuf) {
  for (int i = 0; i < RMD160_DIGEST_BYTES; i += 4) {
    dword word = MDbuf[i >> 2];
    digest[i] = byte(word);
    digest[i + 1] = byte(word >> 8);
    digest[i + 2] = byte(word >> 16);
    digest[i + 3] = byte(word >> 24);
  }
}

// The clock as an unsigned 32-bit count of milliseconds, whatever clock_t is.
dword now_ticks() { return dword(clock()); }

void print_report(const byte* digest, int count) {
  for (int i = 0; i < RMD160_DIGEST_BYTES; ++i) printf("%2.2X", digest[i]);
  printf("\n%d Hashes/s of %d Mbit message => %d Mbit/s\n\n", count, message_mbit, count * message_mbit);
}

}  // namespace

byte* RMD(const byte* message) {
  static byte hashcode[RMD160_DIGEST_BYTES];
  dword MDbuf[RMD160_STATE_WORDS];
  dword X[RMD160_BLOCK_WORDS];

  MDinit(MDbuf);
  dword length = dword(strlen(reinterpret_cast<const char*>(message)));
  for (dword nbytes = length; nbytes > 63; nbytes -= 64, message += 64) {
    load_block(X, message);
    compress(MDbuf, X);
  }
  MDfinish(MDbuf, message, length, 0);
  store_digest(hashcode, MDbuf);
  return hashcode;
}

int main() {
  byte msg[message_bytes + 1];
  byte hashref[RMD160_DIGEST_BYTES];

  memcpy(hashref, reference_digest, sizeof hashref);
  hashref[RMD160_DIGEST_BYTES - 1] ^= HASHBENCH_REFERENCE_FLIP;
  memset(msg, 'U', message_bytes);
  msg[message_bytes] = 0;

  setbuf(stdout, NULL);

  int cnt = 0;
  dword stop = now_ticks() + window_ticks;
  for (;;) {
    const byte* digest = RMD(msg);
    dword now = now_ticks();
    if (memcmp(digest, hashref, RMD160_DIGEST_BYTES) != 0) {
      puts("Error RipeMD-160!");
      return 1;
    }
    if (now >= stop) {
      print_report(digest, cnt);
      cnt = 0;
      // Read after printing, so the printing time stays out of the next window.
      stop = now_ticks() + window_ticks;
    }
    ++cnt;
  }
}
