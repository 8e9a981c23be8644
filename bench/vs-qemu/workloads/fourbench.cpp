// fourbench's own modules and driver, solving the built-in positions
// FOURBENCH_REPEAT times in one run (one solve of them is too short to time).
#include "Game.cpp"
#include "SearchGame.cpp"
#include "TransGame.cpp"

#include <string.h>

#ifndef FOURBENCH_REPEAT
#define FOURBENCH_REPEAT 1
#endif

int main() {
  for (int round = 0; round < FOURBENCH_REPEAT; ++round) {
    char input[sizeof builtin_input];
    memcpy(input, builtin_input, sizeof input);
    const int status = runbench(input);
    if (status != 0) return status;
  }
  return 0;
}
