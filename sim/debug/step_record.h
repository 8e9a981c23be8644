// What one Machine::step() did, as seen by the profiler and the tracer.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu_state.h"
#include "machine.h"

namespace boardsim::debug {

struct StepRecord {
  uint32_t pc;                          // address of the instruction (before the step)
  uint32_t word;                        // its encoding
  bool executed;                        // false: an exception was taken instead, or the run ended before it
  bool was_delay_slot;                  // the instruction ran as a branch's delay slot
  uint64_t icount;                      // instruction number (instructions completed before it)
  uint64_t cycles;                      // cycles it took
  const CpuState* before;               // registers before the step
  const CpuState* after;                // and after
  bool raised = false;                  // the step took an exception (interrupt, fault)
  std::optional<StopReason> stop = {};  // the step ended the run
};

}  // namespace boardsim::debug
