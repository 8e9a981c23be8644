// The GDB stub's reverse-execution state, shared by gdb_stub.cpp and
// gdb_reverse.cpp.
#pragma once

#include "checkpoints.h"
#include "gdb_stub.h"
#include "replay_log.h"

namespace boardsim::debug {

// A position where going forward stops (`event`: a breakpoint, an access to
// a watched address, an exception), and where the stop is reported (`at`:
// after the access and its delay slot for a watchpoint, else the same).
struct GdbStub::Hit {
  Position event, at;
  Stop stop;
};

// What a forward run over one interval between checkpoints found: every
// position where going forward would have stopped, and checkpoints at some
// of them, so that going back to each hit in turn costs a short run, not a
// run over the whole interval.
struct GdbStub::ScanCache {
  explicit ScanCache(size_t budget) : inner(budget) {}
  bool valid = false;
  Position start, end;  // the interval scanned
  uint64_t history = 0;
  std::set<uint32_t> breakpoints;
  std::vector<Watchpoint> watchpoints;
  std::vector<Hit> hits;
  Checkpoints inner;
};

struct GdbStub::Reverse {
  Reverse(Machine& m, const ReverseSettings& s)
      : settings(s), log(m), checkpoints(s.budget_bytes), scan(s.budget_bytes / 4) {}
  ReverseSettings settings;
  ReplayLog log;
  Checkpoints checkpoints;
  ScanCache scan;
  uint64_t history = 0;   // counts the changes made from GDB
  Position recorded_end;  // the furthest the session has run
};

}  // namespace boardsim::debug
