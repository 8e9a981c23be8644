// Execution counts against a reference that watches every single step: the
// same count for every instruction and the same way out of every conditional
// branch, whether the code ran translated or interpreted, whole or cut into
// pieces at any instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "execution_counts.h"
#include "isa.h"
#include "machine.h"

namespace boardsim {
namespace {

// Serial input from a fixed string: the bytes are handed out one at a time, then the line reports
// Closed, and transmitted bytes are dropped. Reading uses up pos_, so each run builds its own.
class StringLine : public SerialLine {
 public:
  explicit StringLine(std::string input) : input_(std::move(input)) {}
  void transmit(uint8_t) override {}
  Rx receive(uint8_t& byte, bool) override {
    if (pos_ >= input_.size()) return Rx::Closed;
    byte = static_cast<uint8_t>(input_[pos_++]);
    return Rx::Byte;
  }

 private:
  std::string input_;
  size_t pos_ = 0;
};

struct Program {
  std::string path;
  bool irq_device = false;
  std::string input;
  // UINT64_MAX lets the program run to its own end.
  uint64_t limit = UINT64_MAX;
};

// Both builders leave out zero counts: an address is a key only if it ran, a branch only if it
// went some way at least once. The defaulted comparison of the maps depends on that.
struct Counts {
  std::map<uint32_t, uint64_t> executed;
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> branches;  // conditional branch -> jumped, fell
  bool operator==(const Counts&) const = default;
};

struct Loaded {
  ElfImage image;
  // The range is half open, lo included and hi not; these start values let the first segment set
  // both ends.
  uint32_t lo = UINT32_MAX, hi = 0;  // code and data with contents
};

Loaded load(const std::string& path) {
  ElfResult elf = read_elf_file(path);
  if (!elf.ok()) throw std::runtime_error(path + ": " + elf.error);
  Loaded l{elf.image};
  for (const ElfSegment& seg : l.image.segments) {
    l.lo = std::min(l.lo, seg.vaddr);
    l.hi = std::max(l.hi, seg.vaddr + static_cast<uint32_t>(seg.bytes.size()));
  }
  return l;
}

bool conditional_at(const Machine& m, uint32_t pc) {
  const std::optional<uint32_t> word = m.peek_word(pc);
  return word && op_info(decode(*word).op).has(kConditional);
}

// Limit only means that the current piece is used up, so the caller may go on; other reasons end
// the run.
bool ended(StopReason r) { return r != StopReason::Limit; }

// One instruction at a time, seen from outside.
Counts reference(const Program& p) {
  const Loaded l = load(p.path);
  MachineConfig config;
  config.irq_device = p.irq_device;
  Machine m(config);
  StringLine line(p.input);
  m.devices().uart.attach(&line);
  m.load(l.image);
  Counts c;
  while (m.cpu().icount < p.limit) {
    // This has to be a copy, since the step below moves the machine on and both states are
    // compared.
    const CpuState before = m.cpu();
    const std::optional<StopReason> stop = m.step();
    const CpuState& after = m.cpu();
    // Only a step that raised icount by exactly one counts as an execution of before.pc, and only
    // within the range that counted() gives to ExecutionCounts.
    if (after.icount == before.icount + 1 && before.pc >= l.lo && before.pc < l.hi) {
      ++c.executed[before.pc];
      // Which way a branch went shows only once its delay slot has run, so the decision is read
      // there. With the branch at 0x100 and the slot at 0x104, a next pc of 0x108 means it fell
      // through, anything else that it jumped.
      const uint32_t branch = before.pc - 4;
      if (before.in_delay_slot && !after.in_delay_slot && conditional_at(m, branch)) {
        auto& [jumped, fell] = c.branches[branch];
        ++(after.pc == before.pc + 4 ? fell : jumped);
      }
    }
    if (stop) break;
  }
  return c;
}

// At full speed, stopping wherever `next_limit` says.
// `warm_up`: runs before a block is translated.
Counts counted(const Program& p, bool host_code, unsigned warm_up,
               const std::function<uint64_t(uint64_t)>& next_limit) {
  const Loaded l = load(p.path);
  MachineConfig config;
  config.irq_device = p.irq_device;
  config.host_code = host_code;
  config.warm_up_runs = warm_up;
  Machine m(config);
  StringLine line(p.input);
  m.devices().uart.attach(&line);
  m.load(l.image);
  ExecutionCounts counts(l.lo, l.hi);
  m.count_execution(&counts);
  for (;;) {
    // next_limit gets the current instruction count and must return a larger one, or the loop
    // would make no progress.
    const uint64_t limit = std::min(p.limit, next_limit(m.cpu().icount));
    if (ended(m.run(limit)) || m.cpu().icount >= p.limit) break;
  }
  // Counting is detached from the machine first and then finished; the counts are read only after
  // both.
  m.count_execution(nullptr);
  counts.finish();
  Counts c;
  // The walk goes in words from lo, which therefore has to be word-aligned to meet the
  // instructions.
  for (uint32_t pc = l.lo; pc < l.hi; pc += 4) {
    if (const uint64_t n = counts.executed(pc)) c.executed[pc] = n;
    if (conditional_at(m, pc) && (counts.jumped_after(pc) || counts.fell_after(pc)))
      c.branches[pc] = {counts.jumped_after(pc), counts.fell_after(pc)};
  }
  return c;
}

// The first differences, for the failure message.
std::string differences(const Counts& got, const Counts& want) {
  std::string out;
  char line[96];
  // Only this 1 MiB of addresses is described, and no new line is started once the text has 600
  // characters. The verdict itself comes from comparing the maps.
  for (uint32_t pc = 0x40000000; pc < 0x40100000 && out.size() < 600; pc += 4) {
    const auto g = got.executed.find(pc), w = want.executed.find(pc);
    // An address missing from a map stands for a count of zero.
    const uint64_t gn = g == got.executed.end() ? 0 : g->second,
                   wn = w == want.executed.end() ? 0 : w->second;
    const auto gb = got.branches.find(pc), wb = want.branches.find(pc);
    const auto gp = gb == got.branches.end() ? std::pair<uint64_t, uint64_t>{} : gb->second;
    const auto wp = wb == want.branches.end() ? std::pair<uint64_t, uint64_t>{} : wb->second;
    if (gn != wn || gp != wp) {
      std::snprintf(line, sizeof line, "%08x: ran %lu (want %lu), jumped %lu/%lu, fell %lu/%lu\n", pc,
                    static_cast<unsigned long>(gn), static_cast<unsigned long>(wn),
                    static_cast<unsigned long>(gp.first), static_cast<unsigned long>(wp.first),
                    static_cast<unsigned long>(gp.second), static_cast<unsigned long>(wp.second));
      out += line;
    }
  }
  return out;
}

uint64_t total(const Counts& c) {
  uint64_t n = 0;
  for (const auto& [pc, times] : c.executed) n += times;
  return n;
}

// Both directories are macros the build has to define. The fixture's input reaches all four letter
// cases and the default, and its newline ends the reading loop.
std::vector<Program> programs() {
  const std::string asm_dir = BOARDSIM_TEST_IMAGES, board = BOARD_IMAGES;
  return {
      {asm_dir + "/branches.elf", false, "", UINT64_MAX},
      {asm_dir + "/exceptions.elf", false, "", UINT64_MAX},
      {asm_dir + "/interrupts.elf", true, "", UINT64_MAX},
      {asm_dir + "/selfmod.elf", false, "", UINT64_MAX},
      {asm_dir + "/devices.elf", false, "xy", UINT64_MAX},
      {asm_dir + "/calls.elf", false, "", UINT64_MAX},
      {board + "/coverage_fixture.elf", false, "abcdx\n", UINT64_MAX},
      {board + "/rt_irq.elf", true, "", UINT64_MAX},
      {board + "/rt_fault_delay_slot.elf", false, "", UINT64_MAX},
      {board + "/taskbench.elf", false, "", 1500000},
      {board + "/hashbench.elf", false, "", 1500000},
  };
}

TEST(ExecutionCounts, MatchEveryStepTranslatedInterpretedAndCut) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.path);
    const Counts expected = reference(p);
    // An almost empty reference would make the comparisons below prove little.
    ASSERT_GT(total(expected), 50u);
    const auto whole = [](uint64_t) { return UINT64_MAX; };
    // The fixed seed makes the cuts repeatable for each program. The lambda holds it by reference,
    // so the second cut way continues the sequence and is cut at other places than the first.
    uint32_t seed = 11;
    const auto pieces = [&](uint64_t now) {
      seed = seed * 1103515245 + 12345;
      // Pieces are 1 to 97 instructions long. From 11 the seed becomes 3548745448, whose upper
      // half is 54149; modulo 97 that is 23, so the first piece has 24.
      return now + 1 + (seed >> 16) % 97;
    };
    struct Way {
      const char* name;
      bool host_code;
      unsigned warm_up;
      std::function<uint64_t(uint64_t)> next_limit;
    };
    for (const Way& way :
         {Way{"translated at once", true, 0, whole},
          Way{"tiered", true, MachineConfig::kDefaultWarmUpRuns, whole}, Way{"interpreted", false, 0, whole},
          Way{"translated at once, cut", true, 0, pieces},
          Way{"tiered, cut", true, MachineConfig::kDefaultWarmUpRuns, pieces}}) {
      const Counts got = counted(p, way.host_code, way.warm_up, way.next_limit);
      EXPECT_TRUE(got == expected) << way.name << "\n" << differences(got, expected);
    }
  }
}

}  // namespace
}  // namespace boardsim
