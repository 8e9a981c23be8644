// --coverage FILE: everything checked before the first instruction (FILE can
// be written, the image has a line table), the machine's instructions
// counted while it runs, and the tracefile written when the run ends.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "dwarf_lines.h"
#include "elf_loader.h"
#include "execution_counts.h"
#include "machine.h"
#include "symbols.h"

namespace boardsim::coverage {

class CoverageRun {
 public:
  CoverageRun(std::string file, std::string image_path, const ElfImage& image);
  ~CoverageRun();
  CoverageRun(const CoverageRun&) = delete;
  CoverageRun& operator=(const CoverageRun&) = delete;

  // Opens FILE and reads the image's line table and symbols; false with
  // `error()` set (a whole message) when the run must not start.
  bool prepare();
  const std::string& error() const { return error_; }
  // Counts the machine's instructions from now on.
  void attach(Machine& machine);
  // Writes the tracefile; the failure, or "" when it was written.
  std::string finish();

 private:
  std::string file_, image_path_, error_;
  const ElfImage& image_;
  std::FILE* out_ = nullptr;
  std::optional<debug::LineTable> lines_;
  std::optional<debug::SymbolTable> symbols_;
  std::unique_ptr<ExecutionCounts> counts_;
  Machine* machine_ = nullptr;
};

}  // namespace boardsim::coverage
