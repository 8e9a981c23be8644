// Line discipline of write and read, the direct console calls, the hex
// helpers and PrintBuffer8, and the answers of the calls that have no file
// system behind them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libsys.h"

namespace {

void show_read(int room) {
  char buffer[16];
  int n = read(0, buffer, room);
  sputs("\n[read ");
  print_byte(static_cast<unsigned>(n));
  sputs(":");
  for (int i = 0; i < n; ++i) {
    sputs(" ");
    print_byte(static_cast<unsigned char>(buffer[i]));
  }
  sputs("]\n");
}

}  // namespace

int main() {
  setbuf(stdout, nullptr);
  int written = write(1, "a\nb", 3);
  printf("\nwrite returned %d\n", written);
  printf("write to 3 returned %d, write of 0 returned %d\n", static_cast<int>(write(3, "x", 1)),
         static_cast<int>(write(1, "x", 0)));

  print_byte(0xAB);
  sputs(" ");
  print_word(0x0001F00D);
  sputs("\n");
  printf("sputs counted %d\n", sputs("two\nlines\n"));

  const unsigned char five[] = {0x41, 0x42, 0x0A, 0x43, 0xFF};
  PrintBuffer8(five, 4, 5);
  PrintBuffer8(five, 4, 0);
  const unsigned char edges[] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x61, 0x62, 0x63};
  PrintBuffer8(edges, 4, 8);  // exactly two full rows
  PrintBuffer8(edges, 3, 1);

  writechar('\n');   // as it is
  _putchar('\n');    // with a carriage return
  writechar(0x141);  // low 8 bits: A
  fprintf(stderr, "stderr %d\n", static_cast<int>(write(2, "2\n", 2)));

  errno = 0;
  int fd = open("file", O_RDONLY);
  printf("open: %d errno %d\n", fd, errno);
  errno = 0;
  int pos = static_cast<int>(lseek(1, 0, SEEK_SET));
  printf("lseek: %d errno %d\n", pos, errno);
  struct stat st;
  st.st_mode = 0;
  printf("fstat(7): %d mode %x, isatty(7): %d, close(7): %d\n", fstat(7, &st),
         static_cast<unsigned>(st.st_mode), isatty(7), close(7));

  show_read(1024);                       // "ab" + CR
  show_read(1024);                       // empty line skipped, then "xy" + LF
  show_read(2);                          // "cd" without waiting for the line end
  show_read(1024);                       // the rest: "e" + CR
  printf("readchar: %d\n", readchar());  // 0xE4, not echoed
  return 0;
}
