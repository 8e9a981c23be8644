#include <gtest/gtest.h>

#include "tracer.h"

namespace boardsim::debug {
namespace {

// A file-local function listed before the global one of the same name, as
// ELF symbol tables list locals first.
TEST(TraceFilter, ANameOfSeveralFunctionsPicksTheGlobalOneAndSaysSo) {
  const SymbolTable symbols = SymbolTable::from_symbols({
      {0x40000100, 0x20, "helper", true, false},
      {0x40000200, 0x40, "helper(int)", true, true},
      {0x40000300, 0x10, "alone", true, false},
      {0x40000400, 0, "sizeless", true, true},
      {0x40000500, 4, "datum", false, true},
  });
  struct Case {
    const char* range;
    uint32_t lo, hi;
    const char* note;  // a part of the note, or "" for none
  };
  for (const Case& c :
       {Case{"helper", 0x40000200, 0x40000240, "tracing the global 'helper(int)' at 0x40000200"},
        Case{"alone", 0x40000300, 0x40000310, ""}}) {
    TraceFilter filter;
    std::string note;
    EXPECT_EQ(parse_trace_filter(c.range, "", symbols, filter, note), "") << c.range;
    EXPECT_EQ(filter.lo, c.lo) << c.range;
    EXPECT_EQ(filter.hi, c.hi) << c.range;
    if (*c.note) {
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
      EXPECT_NE(note.find("not the file-local 'helper' at 0x40000100"), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "") << c.range;
    }
  }
  for (const char* unusable : {"sizeless", "datum", "nothing"}) {
    TraceFilter filter;
    std::string note;
    EXPECT_NE(parse_trace_filter(unusable, "", symbols, filter, note), "") << unusable;
  }
}

}  // namespace
}  // namespace boardsim::debug
