// Test helpers around the core: digest of a byte string of any content
// (NUL bytes included) and its hexadecimal form. C headers only, so the board
// test image can use them too.
#ifndef HASHBENCH_TESTS_DIGEST_H
#define HASHBENCH_TESTS_DIGEST_H

#include "../rmd160.h"

void digest_bytes(const byte* message, dword length, byte* digest);

// Writes 40 lowercase hexadecimal digits and a NUL into text (41 bytes).
void digest_hex(const byte* digest, char* text);

// Fills buffer with unit repeated `repeat` times plus a NUL; returns the length.
dword build_message(char* buffer, const char* unit, int repeat);

#endif
