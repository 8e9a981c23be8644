// The hash benchmark's message digest helper.
#ifndef HASHBENCH_RMD160_TEST_H
#define HASHBENCH_RMD160_TEST_H

#include "rmd160.h"

// Digest of a NUL-terminated message. Returns the address of a static 20-byte
// buffer that the next call overwrites.
byte* RMD(const byte* message);

#endif
