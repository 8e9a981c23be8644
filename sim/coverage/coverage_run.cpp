/*
 * Carries a coverage run through prepare, attach and finish, in that order. prepare loads the
 * debug tables, opens the output and sizes the counters to the code the line table describes;
 * attach lends them to the machine; finish takes them back, totals them and writes the text.
 * finish uses the tables, counters and file without checking them, so prepare must have succeeded
 * first.
 */
#include "coverage_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output_check.h"
#include "tracefile.h"

namespace boardsim::coverage {

CoverageRun::CoverageRun(std::string file, std::string image_path, const ElfImage& image)
    : file_(std::move(file)), image_path_(std::move(image_path)), image_(image) {}

CoverageRun::~CoverageRun() {
  // The machine holds a plain pointer to counts_, which is destroyed with this object.
  if (machine_) machine_->count_execution(nullptr);
  if (out_) std::fclose(out_);
}

bool CoverageRun::prepare() {
  std::string why;
  lines_ = debug::LineTable::from_elf_file(image_path_, why);
  if (!lines_) {
    error_ = "--coverage: " + image_path_ + ": " + why;
    return false;
  }
  if (lines_->empty()) {
    error_ = "--coverage: " + image_path_ +
             " has no line table (no debug information, or stripped): build it with -g";
    return false;
  }
  symbols_ = debug::SymbolTable::from_elf_file(image_path_, why);
  // Missing symbols do not stop the run: an empty table takes their place.
  if (!symbols_) symbols_ = debug::SymbolTable::from_symbols({});
  out_ = std::fopen(file_.c_str(), "wb");
  if (!out_) {
    error_ = "--coverage " + file_ + ": cannot open for writing: " + std::strerror(errno);
    return false;
  }
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const debug::LineTable::Row& row : lines_->rows()) {
    if (!in_image(image_, row.addr)) continue;
    lo = std::min(lo, row.addr);
    hi = std::max(hi, row.addr);
  }
  // Still true only when no row lay in the image, as the first match makes lo <= hi.
  if (lo > hi) {
    error_ = "--coverage: " + image_path_ + ": its line table describes none of its code";
    return false;
  }
  counts_ = std::make_unique<ExecutionCounts>(lo, hi);
  return true;
}

void CoverageRun::attach(Machine& machine) {
  machine_ = &machine;
  machine.count_execution(counts_.get());
}

std::string CoverageRun::finish() {
  if (machine_) machine_->count_execution(nullptr);  // folds what translated code counted
  machine_ = nullptr;
  counts_->finish();
  const std::string text =
      tracefile_text(reduce(*counts_, *lines_, image_, *symbols_), test_name_for(image_path_));
  // Keeps a short write from being reported with an older error.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
  std::string failure =
      written ? write_failure(out_, "--coverage " + file_) : write_failure_text("--coverage " + file_, errno);
  // Closing can fail too, but an earlier failure is the one kept.
  if (std::fclose(out_) != 0 && failure.empty()) failure = write_failure_text("--coverage " + file_, errno);
  out_ = nullptr;
  return failure;
}

}  // namespace boardsim::coverage
