// The register layout the GDB stub presents: GDB's order for 32-bit MIPS,
// 32 general registers, then Status, LO, HI, BadVAddr, Cause and PC, then
// the floating-point registers, which the board lacks and which always read
// as unavailable. GDB rejects a MIPS description without a floating-point
// feature, hence the placeholder one.
#pragma once

#include <string_view>

namespace boardsim::debug {

namespace reg {
inline constexpr unsigned kStatus = 32, kLo = 33, kHi = 34, kBadVAddr = 35, kCause = 36, kPc = 37;
inline constexpr unsigned kFirstFloat = 38;
inline constexpr unsigned kCount = 72;  // f0-f31, fcsr, fir included
}  // namespace reg

std::string_view target_xml();

}  // namespace boardsim::debug
