// A UART-heavy guest for the panel's speed benchmark: formats and prints
// log lines as fast as it can (about 40 bytes per 1000 instructions), then
// ends.
#include <stdint.h>
#include <stdio.h>

int main() {
  uint32_t value = 0x12345678;
  for (unsigned line = 0; line < 400000; ++line) {
    value = value * 1664525u + 1013904223u;
    printf("%6u: sample %08lx level %5u\n", line, static_cast<unsigned long>(value),
           static_cast<unsigned>(value >> 20));
  }
  return 0;
}
