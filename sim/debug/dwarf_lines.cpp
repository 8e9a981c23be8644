#include "dwarf_lines.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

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

}  // namespace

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

  std::unordered_map<std::string, uint32_t> file_index;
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
      for (size_t i = 0; i < count; ++i) {
        Dwarf_Line* line = dwarf_onesrcline(lines, i);
        Dwarf_Addr addr = 0;
        int number = 0;
        bool end = false;
        const char* source = dwarf_linesrc(line, nullptr, nullptr);
        if (dwarf_lineaddr(line, &addr) != 0 || dwarf_lineno(line, &number) != 0 ||
            dwarf_lineendsequence(line, &end) != 0 || addr > UINT32_MAX)
          continue;
        const auto [it, added] =
            file_index.try_emplace(source_path(source, compilation_dir), table.files_.size());
        if (added) table.files_.push_back(it->first);
        table.rows_.push_back(
            {static_cast<uint32_t>(addr), it->second, static_cast<uint32_t>(std::max(number, 0)), end});
      }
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
