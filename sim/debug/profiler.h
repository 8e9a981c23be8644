// Flat profile of a run: instructions, cycles and calls per function of the
// image's symbol table, plus the hottest basic blocks (straight runs of code
// entered at their first instruction and left after a branch's delay slot).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "step_record.h"
#include "symbols.h"

namespace boardsim::debug {

class Profiler {
 public:
  static constexpr size_t kHottestBlocks = 20;

  explicit Profiler(const SymbolTable& symbols);
  void record(const StepRecord& step);
  // `image` and `ending` only label the report.
  void write(std::FILE* out, const std::string& image, const std::string& ending) const;

 private:
  struct Totals {
    uint64_t instructions = 0, cycles = 0, calls = 0;
  };
  struct Block {
    uint64_t instructions = 0, cycles = 0, executions = 0;
  };
  size_t function_index(uint32_t pc);

  const SymbolTable& symbols_;
  std::vector<Totals> functions_;  // by index in symbols_.functions(); the last one: outside any function
  std::unordered_map<uint32_t, Block> blocks_;
  Block* block_ = nullptr;
  uint32_t next_sequential_ = 0;
  bool call_pending_ = false;
  uint32_t call_return_ = 0;
  uint64_t instructions_ = 0, cycles_ = 0;
  // The function of the last lookup, as an address range.
  uint32_t cached_lo_ = 1, cached_hi_ = 0;
  size_t cached_index_ = 0;
};

}  // namespace boardsim::debug
