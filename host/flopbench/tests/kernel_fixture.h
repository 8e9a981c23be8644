// Sets a kernel up exactly as the driver does before its first execution.
#pragma once

#include <vector>

#include "kernels.h"
#include "setup.h"
#include "workarea.h"

inline void set_up_kernel(int part, int k, int multiplier = 1) {
  as2.part = part;
  as2.multiplier = multiplier;
  as2.pass = 0;
  parameters(k);
  prepare_kernel(k);
}

// One pass: `as2.loop` executions of kernel k.
inline void run_pass(int k) {
  for (int i = 0; i < as2.loop; ++i) run_kernel(k);
}

inline std::vector<double> snapshot_run() {
  return std::vector<double>(as1.run, as1.run + offset::run_length);
}
