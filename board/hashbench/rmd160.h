// RIPEMD-160 core: chaining-state set-up, the compression function for one
// 64-byte block, and the final padding with the message length.
//
// The caller owns the 5-word state and cuts the message into 16-word blocks
// (word k = bytes 4k..4k+3, least significant byte first). The digest is the
// final state written out word 0 first, each word least significant byte first.
#ifndef HASHBENCH_RMD160_H
#define HASHBENCH_RMD160_H

#include <stdint.h>

typedef uint8_t byte;
typedef uint32_t dword;

enum { RMD160_STATE_WORDS = 5, RMD160_BLOCK_WORDS = 16, RMD160_BLOCK_BYTES = 64, RMD160_DIGEST_BYTES = 20 };

// Sets the state to the five initial chaining values.
void MDinit(dword* MDbuf);

// Applies the compression function to the state for one block; X is only read.
void compress(dword* MDbuf, const dword* X);

// Pads and compresses the last (lswlen mod 64) bytes at strptr; lswlen and
// mswlen are the low and high 32 bits of the whole message length in bytes.
void MDfinish(dword* MDbuf, const byte* strptr, dword lswlen, dword mswlen);

#endif
