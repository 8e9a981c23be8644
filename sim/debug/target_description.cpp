/*
 * Writes the XML text that tells GDB which registers exist, with their numbers and widths.
 * target_xml() has build() assemble it once, from one reg_line() per register, and returns a view
 * of the stored string.
 */
#include "target_description.h"

#include <string>

namespace boardsim::debug {
namespace {

std::string reg_line(const std::string& name, unsigned regnum, const char* extra = "") {
  std::string line = "<reg name=\"";
  line.append(name).append("\" bitsize=\"32\" regnum=\"").append(std::to_string(regnum)).append("\"");
  return line.append(extra).append("/>\n");
}

std::string build() {
  std::string x =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "<feature name=\"org.gnu.gdb.mips.cpu\">\n";
  for (unsigned i = 0; i < 32; ++i) x += reg_line(std::string(1, 'r').append(std::to_string(i)), i);
  // The explicit regnum lets registers be grouped by feature rather than by number: status, number
  // 32, is listed after pc, number 37.
  x += reg_line("lo", reg::kLo) + reg_line("hi", reg::kHi) + reg_line("pc", reg::kPc, " type=\"code_ptr\"");
  x += "</feature>\n<feature name=\"org.gnu.gdb.mips.cp0\">\n";
  x += reg_line("status", reg::kStatus) + reg_line("badvaddr", reg::kBadVAddr) +
       reg_line("cause", reg::kCause);
  x += "</feature>\n<feature name=\"org.gnu.gdb.mips.fpu\">\n";
  for (unsigned i = 0; i < 32; ++i)
    x += reg_line(std::string(1, 'f').append(std::to_string(i)), reg::kFirstFloat + i,
                  " type=\"ieee_single\"");
  // fcsr gets 38 + 32 = 70 and fir 71, the last number below kCount.
  x += reg_line("fcsr", reg::kFirstFloat + 32, " group=\"float\"");
  x += reg_line("fir", reg::kFirstFloat + 33, " group=\"float\"");
  x += "</feature>\n</target>\n";
  return x;
}

}  // namespace

std::string_view target_xml() {
  // Static storage keeps the returned view valid after the call.
  static const std::string xml = build();
  return xml;
}

}  // namespace boardsim::debug
