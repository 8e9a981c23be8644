// Shared by the outside-shaped workloads: each checks its own result (a
// known answer, an invariant or a second way of computing it) before it
// reports, so a wrong engine cannot pass as a fast one.
#pragma once

#include "../workloads/common.h"

inline int bench_finish(const char* name, uint32_t checksum, bool self_check_passed) {
  if (!self_check_passed) {
    printf("%s: self-check failed\n", name);
    return 1;
  }
  return bench_report(name, checksum);
}

// A small deterministic generator for test data.
struct BenchRandom {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};
