// The character display calls: characters as they are, a line feed shown as
// carriage return and line feed followed by the clear-line command.
#include "libsys.h"

int main() {
  cg_writechar('a');
  cg_writechar(0x1E4);  // low 8 bits
  _cg_putchar('\n');
  _cg_putchar('b');
  cg_clr_line();
  return 0;
}
