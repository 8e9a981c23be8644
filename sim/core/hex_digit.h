// The value of one hexadecimal digit, for the text protocols of the GDB stub
// and the panel.
#pragma once

namespace boardsim {

// 0-15, or -1 when c is no hexadecimal digit (either case).
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace boardsim
