#include "dwarf_lines.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace boardsim::debug {
namespace {

// Closes the image and its DWARF session on every way out.
class DwarfFile {
 public:
  explicit DwarfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
  }
  ~DwarfFile() {
    if (dwarf_) dwarf_end(dwarf_);
    if (fd_ >= 0) ::close(fd_);
  }
  DwarfFile(const DwarfFile&) = delete;
  DwarfFile& operator=(const DwarfFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  Dwarf* dwarf() const { return dwarf_; }

 private:
  int fd_;
  Dwarf* dwarf_ = nullptr;
};

const char* linkage_name(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attr));
  return name ? name : dwarf_diename(die);
}

// The lowest address of a function's code, from low_pc or its first range.
std::optional<Dwarf_Addr> entry_of(Dwarf_Die* die) {
  Dwarf_Addr low = 0;
  if (dwarf_lowpc(die, &low) == 0) return low;
  Dwarf_Addr base = 0, start = 0, end = 0;
  if (dwarf_ranges(die, 0, &base, &start, &end) > 0) return start;
  return std::nullopt;
}

}  // namespace

// The functions of one compilation unit that have code of their own.
struct FunctionReader {
  LineTable& table;
  const char* compilation_dir;

  void read(Dwarf_Die* unit) { dwarf_getfuncs(unit, each, this, 0); }
  static int each(Dwarf_Die* die, void* arg) {
    auto& self = *static_cast<FunctionReader*>(arg);
    const std::optional<Dwarf_Addr> entry = entry_of(die);
    const char* name = linkage_name(die);
    int line = 0;
    if (entry && *entry <= UINT32_MAX && name && dwarf_decl_line(die, &line) == 0) {
      const uint32_t file = self.table.file_index(source_path(dwarf_decl_file(die), self.compilation_dir));
      self.table.functions_.push_back(
          {static_cast<uint32_t>(*entry), file, static_cast<uint32_t>(std::max(line, 0)), name});
    }
    return DWARF_CB_OK;
  }
};

uint32_t LineTable::file_index(const std::string& path) {
  const auto [it, added] = file_indices_.try_emplace(path, static_cast<uint32_t>(files_.size()));
  if (added) files_.push_back(path);
  return it->second;
}

std::string source_path(const char* name, const char* compilation_dir) {
  if (!name || !*name) return "???";
  std::filesystem::path path(name);
  // A relative compilation directory comes from a prefix map, which made
  // every name relative to one root: such names stay relative to it.
  if (path.is_relative() && compilation_dir && compilation_dir[0] == '/')
    path = std::filesystem::path(compilation_dir) / path;
  const std::string normal = path.lexically_normal().string();
  return normal.empty() ? "???" : normal;
}

std::optional<LineTable> LineTable::from_elf_file(const std::string& path, std::string& error) {
  DwarfFile file(path);
  if (!file.opened()) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  LineTable table;
  if (!file.dwarf()) return table;  // no debug information

  Dwarf_Off offset = 0, next = 0;
  size_t header_size = 0;
  while (dwarf_nextcu(file.dwarf(), offset, &next, &header_size, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die unit;
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (dwarf_offdie(file.dwarf(), offset + header_size, &unit) &&
        dwarf_getsrclines(&unit, &lines, &count) == 0) {
      Dwarf_Attribute attribute;
      const char* compilation_dir = dwarf_formstring(dwarf_attr(&unit, DW_AT_comp_dir, &attribute));
      const char* last_source = nullptr;
      uint32_t last_index = 0;
      for (size_t i = 0; i < count; ++i) {
        Dwarf_Line* line = dwarf_onesrcline(lines, i);
        Dwarf_Addr addr = 0;
        int number = 0;
        bool end = false;
        const char* source = dwarf_linesrc(line, nullptr, nullptr);
        if (dwarf_lineaddr(line, &addr) != 0 || dwarf_lineno(line, &number) != 0 ||
            dwarf_lineendsequence(line, &end) != 0 || addr > UINT32_MAX)
          continue;
        // The line program names one file for long runs of rows.
        if (i == 0 || source != last_source) {
          last_index = table.file_index(source_path(source, compilation_dir));
          last_source = source;
        }
        table.rows_.push_back(
            {static_cast<uint32_t>(addr), last_index, static_cast<uint32_t>(std::max(number, 0)), end});
      }
      FunctionReader{table, compilation_dir}.read(&unit);
    }
    offset = next;
  }
  table.sort_rows();
  return table;
}

void LineTable::sort_rows() {
  // Within one address the last row of a sequence describes the instruction,
  // and a sequence's end gives way to a sequence starting at the same address.
  std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.end_sequence && !b.end_sequence;
  });
}

std::optional<SourceLine> LineTable::at(uint32_t addr) const {
  auto it =
      std::upper_bound(rows_.begin(), rows_.end(), addr, [](uint32_t a, const Row& r) { return a < r.addr; });
  if (it == rows_.begin()) return std::nullopt;
  const Row& row = *std::prev(it);
  if (row.end_sequence) return std::nullopt;
  return SourceLine{row.file, row.line};
}

}  // namespace boardsim::debug
