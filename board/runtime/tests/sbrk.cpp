// The heap may grow exactly up to the initial stack pointer; one byte more
// ends the program with status 1 after flushing what was printed.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

extern "C" char end[];

int main() {
  char* first = static_cast<char*>(sbrk(0));
  printf("first break at end: %s\n", first == end ? "yes" : "no");
  // printf has taken its buffer from the heap by now: measure from the current break.
  const intptr_t room = 0x7fffeff0 - reinterpret_cast<intptr_t>(sbrk(0));
  sbrk(room);
  printf("break at the stack: %s\n", sbrk(0) == reinterpret_cast<void*>(0x7fffeff0) ? "yes" : "no");
  sbrk(-16);
  sbrk(16);
  printf("one byte more ends the program");
  sbrk(1);
  printf("\nstill running\n");
  return 0;
}
