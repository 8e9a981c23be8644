// How a run of the board ends, as a process exit status, and the signal
// numbers the GDB remote protocol reports stops with: the one list the
// front end, the GDB stub and the tests (sim/tests/exit_status.py reads
// this file) take them from.
#pragma once

#include "cpu_state.h"
#include "machine.h"

namespace boardsim {

// Exit statuses besides the guest's own (its a0 & 0xff when it spins).
namespace exit_status {
inline constexpr int kOutputFailed = 122;  // an output could not be written
inline constexpr int kInputExhausted = 123;
inline constexpr int kLimit = 124;
inline constexpr int kUsage = 125;                         // usage and load errors
inline constexpr int kDiagnosed = 126;                     // runaway guest, strict load-delay hazard
inline constexpr int kSignalBase = 128;                    // + signal number
inline constexpr int kKilledByDebugger = kSignalBase + 9;  // as if by SIGKILL

// The status the guest ended with: what it left in a0 when it jumped to
// itself (the runtime's _exit).
inline int of_guest(const CpuState& cpu) { return static_cast<int>(cpu.r[4] & 0xFF); }

// The status for a stop that ends the run (a stop by a signal aside).
inline int of_stop(StopReason reason, const CpuState& cpu) {
  switch (reason) {
    case StopReason::Spin:
      return of_guest(cpu);
    case StopReason::Limit:
      return kLimit;
    case StopReason::InputExhausted:
      return kInputExhausted;
    case StopReason::DebugTrap:
      return kKilledByDebugger;
    default:
      return kDiagnosed;
  }
}
}  // namespace exit_status

// GDB's own signal numbers (the remote protocol's, not the host's).
namespace gdb_signal {
inline constexpr int kInt = 2;
inline constexpr int kIll = 4;
inline constexpr int kTrap = 5;
inline constexpr int kFpe = 8;
inline constexpr int kKill = 9;
inline constexpr int kBus = 10;
inline constexpr int kSys = 12;
}  // namespace gdb_signal

}  // namespace boardsim
