// A board program for the front panel's browser tests: it prints a line
// with underscores and then waits in readkey() for one-key commands:
//   e  echo every byte until Ctrl-D (0x04), then the count
//   l  print 20000 numbered lines
//   x  light the LEDs, write the display and end with exit status 3
#include <stdint.h>
#include <stdio.h>

#include "devices.h"
#include "libsys.h"

// The memory view's test reads these bytes through the symbol.
extern "C" {
extern const char panel_pattern[];
const char panel_pattern[] = "panel-pattern:0123456789abcdef";
volatile uint32_t panel_keys = 0;
}

namespace {

extern "C" __attribute__((noinline)) int readkey() { return readchar() & 0xff; }

void display(const char* text) {
  cg_clr_line();
  for (const char* c = text; *c; ++c) cg_writechar(*c);
}

void echo() {
  unsigned count = 0;
  for (int c = readkey(); c != 0x04; c = readkey()) {
    writechar(c);
    ++count;
  }
  printf("\necho: %u bytes\n", count);
}

void lines() {
  for (int i = 1; i <= 20000; ++i) printf("line %05d of 20000\n", i);
  printf("lines: done\n");
}

}  // namespace

int main() {
  asm volatile("" : : "r"(panel_pattern));  // kept in the image for the memory view
  board::reg(board::led_port) = 0x5a5a0001;
  display("probe");
  printf("panel probe ready: ____ snake_case_name ____\n");
  for (;;) {
    fflush(stdout);
    const int key = readkey();
    ++panel_keys;
    if (key == 'e') echo();
    if (key == 'l') lines();
    if (key == 'x') break;
  }
  board::reg(board::led_port) = 0xc0ffee00;
  display("bye");
  printf("probe: bye\n");
  return 3;
}
