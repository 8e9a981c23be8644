// Call-heavy recursion: a doubly recursive walk whose every end calls a leaf.
#include "common.h"

namespace {

__attribute__((noinline, noclone)) uint32_t leaf(uint32_t x) { return (x ^ (x >> 3)) + 1; }

__attribute__((noinline, noclone)) uint32_t walk(uint32_t depth, uint32_t x) {
  if (depth < 2) return leaf(x);
  return walk(depth - 1, x + 1) ^ (walk(depth - 2, x ^ depth) + depth);
}

}  // namespace

int main() {
  uint32_t sum = 0;
  const uint32_t seed = bench_seed();
  for (uint32_t i = 0; i < BENCH_SIZE; ++i) sum += walk(20, seed + i);
  return bench_report("calls", sum);
}
