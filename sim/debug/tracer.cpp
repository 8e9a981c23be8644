/*
 * Turns the two trace options into an address range and an instruction window, and prints a line
 * for each step that lies in both. A range is tried as two hex numbers first and as a function's
 * name second. For a completed step the word is decoded to learn which registers it writes, and
 * their values come from the state after the step; for any other step the reason takes their
 * place.
 */
#include "tracer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>

#include "exit_status.h"
#include "isa.h"

namespace boardsim::debug {
namespace {

// Accepts only text that is a number to its last character, so "12x" fails. strtoull would take
// "-1" and wrap it to a huge value, hence the test for the sign. errno is cleared because strtoull
// sets it on overflow but does not reset it on success.
bool parse_number(const std::string& text, int base, uint64_t& value) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && *end == '\0';
}

// Cuts at the first colon: "1:2:3" gives "1" and "2:3", and parse_number() then refuses the second
// part. Without a colon, a and b stay as they were.
bool split(const std::string& text, std::string& a, std::string& b) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  a = text.substr(0, colon);
  b = text.substr(colon + 1);
  return true;
}

// The functions with a size of that name, global ones first.
std::vector<const Symbol*> functions_named(const SymbolTable& symbols, const std::string& name) {
  std::vector<const Symbol*> out = symbols.find_all(name);
  // Erasing keeps the order of find_all(), on which the choice of the first entry rests.
  std::erase_if(out, [](const Symbol* s) { return !s->function || s->size == 0; });
  return out;
}

// Needs at least two entries, the first being the one that is traced.
std::string ambiguity_note(const std::string& name, const std::vector<const Symbol*>& found) {
  auto describe = [](const Symbol& s) {
    char text[48];
    std::snprintf(text, sizeof text, " at 0x%08x", s.addr);
    return std::string(s.global ? "the global " : "the file-local ") + "'" + s.name + "'" + text;
  };
  std::string text = "--trace-range " + name + ": " + std::to_string(found.size()) +
                     " functions of that name; tracing " + describe(*found.front()) + ", not ";
  for (size_t i = 1; i < found.size(); ++i) text += (i > 1 ? ", " : "") + describe(*found[i]);
  return text;
}

// What took the place of an instruction that did not complete: the exception
// it raised, or how the run ended there.
std::string outcome_without_execution(const StepRecord& step) {
  const CpuState& y = *step.after;
  // The exception code sits in bits 2 to 6 of the MIPS Cause register: a value of 0x10 gives (0x10
  // >> 2) & 31 = 4, which is AdEL.
  if (step.raised)
    return std::string("exception ") + exception_name(static_cast<ExcCode>((y.cp0.cause() >> 2) & 31));
  if (step.stop == StopReason::Spin) return "exit " + std::to_string(exit_status::of_guest(y));
  if (step.stop == StopReason::LoadDelayHazard) return "stopped: load-delay hazard";
  return "stopped";
}

}  // namespace

std::string parse_trace_filter(const std::string& range, const std::string& window,
                               const SymbolTable& symbols, TraceFilter& filter, std::string& note) {
  std::string a, b;
  if (!range.empty()) {
    uint64_t lo, hi;
    // The upper bound may be 0x100000000, one past the last address. It does not fit in 32 bits
    // and is cut to 0xffffffff, which still lets the last aligned word at 0xfffffffc through. Text
    // that fails here, even with a colon in it, is looked up as a name next.
    if (split(range, a, b) && parse_number(a, 16, lo) && parse_number(b, 16, hi) && lo < hi &&
        hi <= 0x100000000) {
      filter.lo = static_cast<uint32_t>(lo);
      filter.hi = static_cast<uint32_t>(std::min<uint64_t>(hi, UINT32_MAX));
    } else if (const std::vector<const Symbol*> found = functions_named(symbols, range); !found.empty()) {
      const Symbol& s = *found.front();
      filter.lo = s.addr;
      filter.hi = s.addr + s.size;
      if (found.size() > 1) note = ambiguity_note(range, found);
    } else {
      return "--trace-range needs LO:HI (hex addresses, LO below HI) or the name of a function with a size, "
             "not '" +
             range + "'";
    }
  }
  if (!window.empty()) {
    // Base 0 takes decimal, hex with 0x and octal with a leading 0. "100:50" traces the
    // instructions 100 to 149.
    if (!split(window, a, b) || !parse_number(a, 0, filter.first) || !parse_number(b, 0, filter.count))
      return "--trace-window needs FIRST:COUNT (instruction numbers), not '" + window + "'";
  }
  return "";
}

void Tracer::record(const StepRecord& step) {
  if (step.pc < filter_.lo || step.pc >= filter_.hi) return;
  // icount is the count before the step. An instruction that did not complete leaves it unchanged,
  // so the next line can bear the same number.
  if (step.icount < filter_.first || step.icount >= filter_.end()) return;
  std::fprintf(out_, "%" PRIu64 "\t%08x\t%s\t%s\t", step.icount, step.pc, symbols_.describe(step.pc).c_str(),
               disassemble(step.word, step.pc).c_str());
  const CpuState& y = *step.after;
  if (!step.executed) {
    std::fprintf(out_, "%s\n", outcome_without_execution(step).c_str());
    return;
  }
  const Instruction in = decode(step.word);
  const OpInfo& info = op_info(in.op);
  const char* separator = "";
  auto show = [&](const char* name, uint32_t value) {
    std::fprintf(out_, "%s%s=%08x", separator, name, value);
    separator = " ";
  };
  const RegisterBits written = register_effect(in).writes;
  // Bit r of the set stands for register r, so 0x80000004 shows registers 2 and 31. Register 0 is
  // skipped, as it is always zero on MIPS.
  for (unsigned r = 1; r < 32; ++r)
    if ((written >> r) & 1) show(register_name(r), y.r[r]);
  if (info.has(kWritesHi)) show("hi", y.hi);
  if (info.has(kWritesLo)) show("lo", y.lo);
  std::fputc('\n', out_);
}

}  // namespace boardsim::debug
