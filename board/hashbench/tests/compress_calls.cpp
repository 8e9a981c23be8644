// Measurement image: COMPRESS_CALLS calls of compress on one block and
// nothing else, so two builds with different counts give the instructions of
// one call by difference.
#include <stdio.h>

#include "../rmd160.h"

#ifndef COMPRESS_CALLS
#define COMPRESS_CALLS 0
#endif

int main() {
  dword MDbuf[RMD160_STATE_WORDS];
  dword X[RMD160_BLOCK_WORDS];
  for (int i = 0; i < RMD160_BLOCK_WORDS; ++i) X[i] = 0x55555555;
  MDinit(MDbuf);
  for (int i = 0; i < COMPRESS_CALLS; ++i) compress(MDbuf, X);
  printf("%08lx\n", (unsigned long)MDbuf[0]);
  return 0;
}
