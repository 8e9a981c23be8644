// The GDB stub's reverse-execution state, shared by gdb_stub.cpp and
// gdb_reverse.cpp.
#pragma once

#include "checkpoints.h"
#include "gdb_stub.h"
#include "replay_log.h"

namespace boardsim::debug {

struct GdbStub::Reverse {
  Reverse(Machine& m, const ReverseSettings& s) : settings(s), log(m), checkpoints(s.budget_bytes) {}
  ReverseSettings settings;
  ReplayLog log;
  Checkpoints checkpoints;
  Position recorded_end;  // the furthest the session has run
};

}  // namespace boardsim::debug
