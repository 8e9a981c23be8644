/*
 * Hashes a counted byte string and writes the result as hex text, with a builder for repeated-unit
 * messages. The builder's returned length goes into the hash, and the 20 digest bytes into the hex
 * writer. Buffers belong to the caller.
 */
#include "digest.h"

#include <string.h>

void digest_bytes(const byte* message, dword length, byte* digest) {
  dword MDbuf[RMD160_STATE_WORDS];
  dword X[RMD160_BLOCK_WORDS];

  MDinit(MDbuf);
  dword remaining = length;
  for (; remaining >= RMD160_BLOCK_BYTES; remaining -= RMD160_BLOCK_BYTES, message += RMD160_BLOCK_BYTES) {
    for (int i = 0; i < RMD160_BLOCK_WORDS; ++i)
      X[i] = dword(message[4 * i]) | dword(message[4 * i + 1]) << 8 | dword(message[4 * i + 2]) << 16 |
             dword(message[4 * i + 3]) << 24;
    compress(MDbuf, X);
  }
  // message now points at the tail while length is still the whole count: for 131 bytes, two
  // blocks are done and 131 & 63 leaves 3.
  MDfinish(MDbuf, message, length, 0);
  for (int i = 0; i < RMD160_DIGEST_BYTES; ++i) digest[i] = byte(MDbuf[i / 4] >> (8 * (i % 4)));
}

void digest_hex(const byte* digest, char* text) {
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < RMD160_DIGEST_BYTES; ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  text[2 * RMD160_DIGEST_BYTES] = 0;
}

dword build_message(char* buffer, const char* unit, int repeat) {
  dword unit_length = dword(strlen(unit));
  dword length = 0;
  for (int i = 0; i < repeat; ++i, length += unit_length) memcpy(buffer + length, unit, unit_length);
  buffer[length] = 0;
  return length;
}
