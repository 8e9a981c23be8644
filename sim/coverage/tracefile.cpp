/*
 * Turns counts per instruction address into coverage per source file and prints that as lcov text.
 * reduce() first makes an entry for each file of the line table, so that by_file leads from the
 * table's file numbers to the entries. Three passes then fill in lines, branches and functions
 * through those pointers, and files left without lines and functions are dropped. tracefile_text()
 * works from the reduced result alone.
 */
#include "tracefile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "isa.h"

namespace boardsim::coverage {
namespace {

std::optional<uint32_t> image_word(const ElfImage& image, uint32_t addr) {
  for (const ElfSegment& seg : image.segments) {
    // The whole word must lie within the segment's bytes: with 8 bytes at 0x1000, address 0x1004
    // is found and 0x1005 is not. Comparing with vaddr first keeps the subtraction from wrapping.
    if (addr >= seg.vaddr && addr - seg.vaddr + 4 <= seg.bytes.size()) {
      uint32_t word;
      std::memcpy(&word, seg.bytes.data() + (addr - seg.vaddr), 4);
      return word;
    }
  }
  return std::nullopt;
}

// A conditional branch whose way depends on its operands: `beq $t0, $t0`
// (the assembler's `b`) and `bgez $zero` (`bal`) always go one way.
bool decided_at_run_time(const Instruction& in) {
  const OpInfo& info = op_info(in.op);
  if (!info.has(kConditional)) return false;
  return info.format == Format::Branch2 ? in.rs != in.rt : in.rs != 0;
}

void add_lines(const ExecutionCounts& counts, const debug::LineTable& table, const ElfImage& image,
               std::vector<FileCoverage*>& by_file) {
  const debug::LineTable::Row* previous = nullptr;
  for (const debug::LineTable::Row& row : table.rows()) {
    if (row.end_sequence || !in_image(image, row.addr)) {
      // After a gap the next row counts as a new start, even if it names the same line as the row
      // before the gap.
      previous = nullptr;
      continue;
    }
    if (row.line != 0) {
      // The lookup creates the line with a count of 0, so lines that never ran are still reported.
      uint64_t& line = by_file[row.file]->lines[row.line];
      if (!previous || previous->line != row.line || previous->file != row.file)
        line += counts.executed(row.addr);
    }
    previous = &row;
  }
}

// Every instruction the table covers belongs to the last row at or below its
// address.
void add_branches(const ExecutionCounts& counts, const debug::LineTable& table, const ElfImage& image,
                  std::vector<FileCoverage*>& by_file) {
  const auto& rows = table.rows();
  std::map<std::pair<uint32_t, uint32_t>, unsigned> per_line;  // (file, line) -> branches so far
  // Each row needs the next one's address as its end, so the last row starts no range. Of several
  // rows at one address only the last has a nonempty range, which keeps a branch from being listed
  // twice.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const debug::LineTable::Row& row = rows[i];
    if (row.end_sequence || row.line == 0) continue;
    for (uint32_t pc = row.addr; pc < rows[i + 1].addr; pc += 4) {
      const std::optional<uint32_t> word = image_word(image, pc);
      if (!word || !decided_at_run_time(decode(*word))) continue;
      // The number is used up even if the branch never ran, so a branch has the same number in
      // every run of an image.
      BranchCounts b{per_line[{row.file, row.line}]++, std::nullopt, std::nullopt};
      if (counts.executed(pc) > 0) {
        b.taken = counts.jumped_after(pc);
        b.fell = counts.fell_after(pc);
      }
      by_file[row.file]->branches.emplace(row.line, b);
    }
  }
}

void add_functions(const ExecutionCounts& counts, const debug::LineTable& table, const ElfImage& image,
                   const debug::SymbolTable& symbols, std::vector<FileCoverage*>& by_file) {
  std::map<uint32_t, bool> described;
  for (const debug::LineTable::Function& f : table.functions()) {
    if (!in_image(image, f.addr)) continue;
    auto& [line, entries] = by_file[f.file]->functions[f.name];
    line = f.line;
    // An address adds its count once, to the first function listed there; further names at that
    // address are still listed. Functions of one name in one file are summed.
    if (!described[f.addr]) entries += counts.executed(f.addr);
    described[f.addr] = true;
  }
  for (const debug::Symbol& s : symbols.functions()) {
    if (described.count(s.addr)) continue;
    const std::optional<debug::SourceLine> at = table.at(s.addr);
    if (!at || at->line == 0) continue;
    auto& [line, entries] = by_file[at->file]->functions[s.name];
    line = at->line;
    entries += counts.executed(s.addr);
  }
}

void append(std::string& out, const char* format, auto... args) {
  // Longer text would be cut at 63 characters, so names and paths are added to the string
  // directly. The longest use, ending in end_of_record, needs at most 52.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  out += text;
}

std::string count_text(const std::optional<uint64_t>& n) { return n ? std::to_string(*n) : "-"; }

}  // namespace

bool in_image(const ElfImage& image, uint32_t addr) { return image_word(image, addr).has_value(); }

Coverage reduce(const ExecutionCounts& counts, const debug::LineTable& table, const ElfImage& image,
                const debug::SymbolTable& symbols) {
  Coverage coverage;
  std::vector<FileCoverage*> by_file;
  // Map nodes stay in place when others are inserted, so the pointers hold while the map grows.
  // They are not used again after the erase below.
  for (uint32_t f = 0; f < table.files().size(); ++f) by_file.push_back(&coverage[table.files()[f]]);
  add_lines(counts, table, image, by_file);
  add_branches(counts, table, image, by_file);
  add_functions(counts, table, image, symbols, by_file);
  std::erase_if(coverage,
                [](const auto& file) { return file.second.lines.empty() && file.second.functions.empty(); });
  return coverage;
}

std::string tracefile_text(const Coverage& coverage, const std::string& test_name) {
  std::string out = "TN:" + test_name + "\n";
  for (const auto& [path, file] : coverage) {
    out += "SF:" + path + "\n";
    std::multimap<uint32_t, const std::string*> by_line;
    for (const auto& [name, f] : file.functions) by_line.emplace(f.first, &name);
    for (const auto& [line, name] : by_line) out += "FN:" + std::to_string(line) + "," + *name + "\n";
    unsigned hit = 0;
    for (const auto& [line, name] : by_line) {
      const uint64_t entries = file.functions.at(*name).second;
      hit += entries > 0;
      out += "FNDA:" + std::to_string(entries) + "," + *name + "\n";
    }
    append(out, "FNF:%zu\nFNH:%u\n", file.functions.size(), hit);
    hit = 0;
    for (const auto& [line, b] : file.branches) {
      out +=
          "BRDA:" + std::to_string(line) + "," + std::to_string(b.block) + ",0," + count_text(b.taken) + "\n";
      out +=
          "BRDA:" + std::to_string(line) + "," + std::to_string(b.block) + ",1," + count_text(b.fell) + "\n";
      // Each way counts by itself: a branch that ran three times and always jumped adds 2 to BRF
      // and 1 to BRH.
      hit += (b.taken.value_or(0) > 0) + (b.fell.value_or(0) > 0);
    }
    append(out, "BRF:%zu\nBRH:%u\n", 2 * file.branches.size(), hit);
    hit = 0;
    for (const auto& [line, n] : file.lines) {
      append(out, "DA:%" PRIu32 ",%" PRIu64 "\n", line, n);
      hit += n > 0;
    }
    append(out, "LF:%zu\nLH:%u\nend_of_record\n", file.lines.size(), hit);
  }
  return out;
}

std::string test_name_for(const std::string& image_path) {
  std::string name = image_path.substr(image_path.find_last_of('/') + 1);
  // "out/rt-irq.v2.elf" becomes "rt_irq_v2". A dot at the very start is no extension, so ".elf"
  // becomes "_elf".
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "boardsim" : name;
}

}  // namespace boardsim::coverage
