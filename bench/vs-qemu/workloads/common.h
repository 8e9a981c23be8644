// Shared by the synthetic workloads of the side-by-side benchmark. Each one is
// built unchanged as a board image and as a static Linux program; it prints
// one checksum line so that the two runs can be checked to do the same work.
#pragma once

#include <stdint.h>
#include <stdio.h>

// The loop counts are compiled in (BENCH_SIZE); the seed comes from memory
// the compiler cannot see through, so no loop is folded away.
inline volatile uint32_t bench_seed_word = 0x2545f491u;

inline uint32_t bench_seed() { return bench_seed_word; }

inline int bench_report(const char* name, uint32_t checksum) {
  printf("%s %lu checksum %08lx\n", name, static_cast<unsigned long>(BENCH_SIZE),
         static_cast<unsigned long>(checksum));
  return 0;
}
