// Prints with floating-point formatting and returns 3: the exit path must
// flush everything before the board stops.
#include <stdio.h>

int main() {
  printf("pi is about %f\n", 3.14159265358979);
  printf("no line end at exit");
  return 3;
}
