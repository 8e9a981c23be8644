// Source lines of a board image's code, from the DWARF line table of its
// debug information (read with elfutils' libdw), and where its functions
// are declared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace boardsim::debug {

struct FunctionReader;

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
  struct Row {
    uint32_t addr;
    uint32_t file;
    uint32_t line;
    bool end_sequence;  // the first address after a sequence of rows
  };
  // A function with code of its own (not only inlined), from its DWARF entry.
  struct Function {
    uint32_t addr;  // entry point
    uint32_t file;  // of its declaration
    uint32_t line;
    std::string name;  // the linkage (mangled) name where there is one
  };

  // Reads every compilation unit's line program. An image without debug
  // information gives an empty table; a file that cannot be read, an error.
  static std::optional<LineTable> from_elf_file(const std::string& path, std::string& error);

  // The line of the instruction at addr, if the table covers it.
  std::optional<SourceLine> at(uint32_t addr) const;
  const std::vector<std::string>& files() const { return files_; }
  bool empty() const { return rows_.empty(); }
  // By address; within one address, in the order of the line program.
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<Function>& functions() const { return functions_; }

 private:
  friend struct FunctionReader;
  void sort_rows();
  uint32_t file_index(const std::string& path);

  std::vector<Row> rows_;
  std::vector<std::string> files_;
  std::unordered_map<std::string, uint32_t> file_indices_;
  std::vector<Function> functions_;
};

}  // namespace boardsim::debug
