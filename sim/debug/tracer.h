// Instruction trace: one line per executed instruction, tab-separated:
// instruction number, address, function+offset, disassembly, and the
// registers the instruction wrote with their new values, or what happened
// instead of completing it: the exception it raised ("exception AdEL"), or
// the end of the run there ("exit 3" when the guest ended with status 3).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "step_record.h"
#include "symbols.h"

namespace boardsim::debug {

struct TraceFilter {
  uint32_t lo = 0, hi = UINT32_MAX;        // addresses [lo, hi)
  uint64_t first = 0, count = UINT64_MAX;  // instruction numbers [first, first + count)
  uint64_t end() const { return count > UINT64_MAX - first ? UINT64_MAX : first + count; }
};

// Parses --trace-range (LO:HI in hex, or a function's name) and
// --trace-window (FIRST:COUNT); returns an error message or "". A name that
// several functions have picks the global one (else the first) and sets
// `note` to a line saying which one it took.
std::string parse_trace_filter(const std::string& range, const std::string& window,
                               const SymbolTable& symbols, TraceFilter& filter, std::string& note);

class Tracer {
 public:
  Tracer(std::FILE* out, const SymbolTable& symbols, const TraceFilter& filter)
      : out_(out), symbols_(symbols), filter_(filter) {}
  void record(const StepRecord& step);

 private:
  std::FILE* out_;
  const SymbolTable& symbols_;
  TraceFilter filter_;
};

}  // namespace boardsim::debug
