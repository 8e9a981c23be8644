// Source lines of a board image's code, from the DWARF line table of its
// debug information (read with elfutils' libdw).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim::debug {

struct SourceLine {
  uint32_t file;  // index into LineTable::files()
  uint32_t line;  // 0: the compiler gave no line for the address
};

// A line table's file name as one name per file: a relative name joined to
// the compilation directory it is relative to, "." and ".." resolved. An
// image built from another directory, or through another relative path,
// names its files the same; "???" when the table gives no name.
std::string source_path(const char* name, const char* compilation_dir);

class LineTable {
 public:
  // Reads every compilation unit's line program. An image without debug
  // information gives an empty table; a file that cannot be read, an error.
  static std::optional<LineTable> from_elf_file(const std::string& path, std::string& error);

  // The line of the instruction at addr, if the table covers it.
  std::optional<SourceLine> at(uint32_t addr) const;
  const std::vector<std::string>& files() const { return files_; }
  bool empty() const { return rows_.empty(); }

 private:
  struct Row {
    uint32_t addr;
    uint32_t file;
    uint32_t line;
    bool end_sequence;  // the first address after a sequence of rows
  };
  void sort_rows();

  std::vector<Row> rows_;  // by address
  std::vector<std::string> files_;
};

}  // namespace boardsim::debug
