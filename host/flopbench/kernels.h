// The 24 numbered kernels over the work area, their preparation steps and
// the floating-point operations credited to them.
#pragma once

#include <cstdint>

inline constexpr int kernel_count = 24;

// One execution of kernel k (1 ... 24) with the current span `as2.span`.
void run_kernel(int k);

// The once-per-run preparation of kernels 16, 22 and 24; nothing for others.
void prepare_kernel(int k);

// Flops per iteration, indexed by kernel number (entry 0 is 0.0).
extern const double flop_table[25];

// The count that, times `loop` and the flops per iteration, gives the work of
// one pass of kernel k with span n. Kernel 16 is credited from its counters.
int operation_count(int k, int n);

// Double to 32-bit integer by truncation toward zero. Values beyond the
// 32-bit range keep the low 32 bits of their integral part, so the masks the
// kernels apply stay meaningful and the conversion is always defined.
std::int32_t trunc32(double x);
