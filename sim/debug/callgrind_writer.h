// Writes a run's call graph in the callgrind profile format, which
// callgrind_annotate and KCachegrind read: events Instructions and Cycles,
// self costs per instruction address and source line, and the calls between
// functions with their inclusive costs.
#pragma once

#include <cstdio>
#include <string>

#include "call_graph.h"
#include "dwarf_lines.h"
#include "symbols.h"

namespace boardsim::debug {

struct CallgrindInput {
  const CallGraph& graph;  // finished
  const SymbolTable& symbols;
  const LineTable& lines;
  std::string image;   // names the object and the command
  std::string ending;  // how the run ended
};

void write_callgrind(std::FILE* out, const CallgrindInput& input);

}  // namespace boardsim::debug
