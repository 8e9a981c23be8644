/*
 * Prints a finished call graph as callgrind text. write() sorts self costs and call arcs into one
 * list per function, settles each function's file in homes_, and only then prints the header, the
 * function blocks and the totals. Blocks and calls take a function's file from homes_, so both
 * name it alike. Objects, files and functions are numbered separately, in the order in which they
 * are first printed.
 */
#include "callgrind_writer.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <unordered_map>
#include <vector>

namespace boardsim::debug {
namespace {

constexpr const char* kNoFile = "???";
constexpr const char* kOutside = "(outside any function)";

// The format's name compression: a name is written in full with a number
// the first time, as the number alone after that.
class Names {
 public:
  std::string operator()(const std::string& name) {
    // The first name comes out as "(1) main", later uses of it as "(1)", and the next new name
    // gets 2. For a known name the number offered here is ignored.
    const auto [it, added] = ids_.try_emplace(name, ids_.size() + 1);
    std::string text = "(";
    text.append(std::to_string(it->second)).append(")");
    if (added) text.append(" ").append(name);
    return text;
  }

 private:
  std::unordered_map<std::string, size_t> ids_;
};

// What one function's block lists, in address order: self costs, and the
// calls made from each address right after its own cost.
struct Item {
  uint32_t pc;
  Cost self;
  // Null marks a self cost; otherwise the item is a call and self stays unused.
  const CallArc* arc = nullptr;
};

class Writer {
 public:
  Writer(std::FILE* out, const CallgrindInput& in) : out_(out), in_(in) {}

  void write() {
    const std::vector<std::pair<uint32_t, Cost>> selves = in_.graph.self_costs();
    // The items point into this vector, so it must stay unchanged until the blocks are printed.
    const std::vector<CallArc> arcs = in_.graph.arcs();
    std::map<size_t, std::vector<Item>> functions;  // by function index, that is by address
    for (const auto& [pc, cost] : selves) functions[function_index(pc)].push_back({pc, cost});
    for (const CallArc& arc : arcs) functions[function_index(arc.site)].push_back({arc.site, {}, &arc});
    for (auto& [index, items] : functions) {
      // The sort must be stable: self costs were added first, so they stay ahead of the calls from
      // the same address, and those calls keep their order by target.
      std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.pc < b.pc; });
      // Done for all functions before any output, while the items are at hand as a fallback; a
      // lookup from a call site passes none.
      homes_.emplace(index, function_file(index, &items));
    }
    header();
    for (const auto& [index, items] : functions) function_block(index, items);
    const Cost& t = in_.graph.total();
    std::fprintf(out_, "\ntotals: %" PRIu64 " %" PRIu64 "\n", t.instructions, t.cycles);
  }

 private:
  size_t function_index(uint32_t addr) const {
    const Symbol* s = in_.symbols.function_at(addr);
    // The index after the last function stands for all code outside functions, which gets a block
    // of its own under kOutside.
    return s ? static_cast<size_t>(s - in_.symbols.functions().data()) : in_.symbols.functions().size();
  }
  std::string function_name(size_t index) const {
    const std::vector<Symbol>& all = in_.symbols.functions();
    return index < all.size() ? all[index].name : kOutside;
  }
  uint32_t line_at(uint32_t addr) const {
    const std::optional<SourceLine> at = in_.lines.at(addr);
    return at ? at->line : 0;
  }
  const std::string* file_at(uint32_t addr) const {
    const std::optional<SourceLine> at = in_.lines.at(addr);
    return at ? &in_.lines.files()[at->file] : nullptr;
  }
  // A function's file: that of its first instruction, or of the first of
  // its instructions that the line table covers.
  std::string function_file(size_t index, const std::vector<Item>* items) const {
    const std::vector<Symbol>& all = in_.symbols.functions();
    if (index < all.size()) {
      if (const std::string* f = file_at(all[index].addr)) return *f;
    }
    if (items) {
      for (const Item& item : *items) {
        if (const std::string* f = file_at(item.pc)) return *f;
      }
    }
    return kNoFile;
  }

  void header() {
    const Cost& t = in_.graph.total();
    std::fprintf(out_, "# callgrind format\nversion: 1\ncreator: boardsim\n");
    std::fprintf(out_, "cmd: %s\npart: 1\ndesc: Trigger: %s\n", in_.image.c_str(), in_.ending.c_str());
    // Every cost printed below has to follow this order: address, line, instructions, cycles.
    std::fprintf(out_, "positions: instr line\nevents: Instructions Cycles\n");
    std::fprintf(out_, "summary: %" PRIu64 " %" PRIu64 "\n\n", t.instructions, t.cycles);
    std::fprintf(out_, "ob=%s\n", objects_(in_.image).c_str());
  }

  void function_block(size_t index, const std::vector<Item>& items) {
    const std::string home = home_file(index);
    std::fprintf(out_, "\nfl=%s\nfn=%s\n", files_(home).c_str(), functions_(function_name(index)).c_str());
    std::string current = home;
    for (const Item& item : items) {
      const std::string* file = file_at(item.pc);
      // Code inlined from another file switches the current file with "fi", and coming back to the
      // function's own file uses "fe". An address without a known file leaves the current one in
      // force.
      if (file && *file != current) {
        current = *file;
        std::fprintf(out_, "%s=%s\n", current == home ? "fe" : "fi", files_(current).c_str());
      }
      const uint32_t line = line_at(item.pc);
      if (!item.arc) {
        std::fprintf(out_, "0x%08x %u %" PRIu64 " %" PRIu64 "\n", item.pc, line, item.self.instructions,
                     item.self.cycles);
        continue;
      }
      const CallArc& arc = *item.arc;
      const size_t callee = function_index(arc.target);
      // The callee's names must come before "calls=", and the line right after that one is read as
      // the calls' inclusive cost, placed at the call site.
      std::fprintf(out_, "cfi=%s\ncfn=%s\n", files_(home_file(callee)).c_str(),
                   functions_(function_name(callee)).c_str());
      std::fprintf(out_, "calls=%" PRIu64 " 0x%08x %u\n", arc.calls, arc.target, line_at(arc.target));
      std::fprintf(out_, "0x%08x %u %" PRIu64 " %" PRIu64 "\n", item.pc, line, arc.cost.instructions,
                   arc.cost.cycles);
    }
  }

  // The file a function's block names; calls name the callee by it too.
  const std::string& home_file(size_t index) {
    auto it = homes_.find(index);
    // A called function without items has no entry yet, for example when the run ended before its
    // first instruction.
    if (it == homes_.end()) it = homes_.emplace(index, function_file(index, nullptr)).first;
    return it->second;
  }

  std::FILE* out_;
  const CallgrindInput& in_;
  Names objects_, files_, functions_;
  std::unordered_map<size_t, std::string> homes_;
};

}  // namespace

// Each call makes a new Writer, so name numbers start again at 1 in every output.
void write_callgrind(std::FILE* out, const CallgrindInput& input) { Writer(out, input).write(); }

}  // namespace boardsim::debug
