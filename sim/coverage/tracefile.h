// The coverage of one run as an lcov tracefile: per source file its
// functions with their entry counts, its lines with how often execution
// entered them, and both ways of every conditional branch.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dwarf_lines.h"
#include "elf_loader.h"
#include "execution_counts.h"
#include "symbols.h"

namespace boardsim::coverage {

struct BranchCounts {
  unsigned block;                       // which branch of its line, in address order
  std::optional<uint64_t> taken, fell;  // none: the branch never ran
};

struct FileCoverage {
  std::map<uint32_t, uint64_t> lines;                              // line -> times entered
  std::map<std::string, std::pair<uint32_t, uint64_t>> functions;  // name -> line, entries
  std::multimap<uint32_t, BranchCounts> branches;                  // by line
};

// Source path -> its coverage.
using Coverage = std::map<std::string, FileCoverage>;

// True when addr holds an instruction word of the image's contents (line
// tables also describe code the linker dropped, at address 0).
bool in_image(const ElfImage& image, uint32_t addr);

// Reduces the counts of a finished run to source lines. A line counts once
// for each time execution reached a line-table row that starts it (a row
// whose line differs from the one before), so a loop body that ran ten
// times counts ten however many instructions it has. `image` gives the
// instructions (conditional branches are found in it), `symbols` the
// functions the DWARF does not describe (assembly).
Coverage reduce(const ExecutionCounts& counts, const debug::LineTable& lines, const ElfImage& image,
                const debug::SymbolTable& symbols);

// The lcov text: TN, then per file SF, FN/FNDA/FNF/FNH, BRDA/BRF/BRH,
// DA/LF/LH and end_of_record.
std::string tracefile_text(const Coverage& coverage, const std::string& test_name);

// A test name lcov accepts (letters, digits and '_') made from an image path.
std::string test_name_for(const std::string& image_path);

}  // namespace boardsim::coverage
