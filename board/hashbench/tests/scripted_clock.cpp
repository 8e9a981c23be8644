// Test stand-in for the standard library's clock: returns a fixed sequence of
// readings, so the benchmark's windows and counts are known exactly, and ends
// the program once the sequence is used up.
#include <stdlib.h>
#include <time.h>

namespace {

#ifdef SCRIPTED_CLOCK_SLOW_START
const clock_t readings[] = {
    0,     // first deadline 1000
    1500,  // the first hash takes longer than the whole window
    1500,  // next deadline 2500
    3000,  // again longer than a window
};
#else
const clock_t readings[] = {
    0,                       // first deadline 1000
    400,        999,  1000,  // two hashes inside, the third ends exactly at the deadline
    1005,                    // next deadline 2005
    1500,       2004, 2100,  // the crossing hash of the last window, two inside, one across
    2200,                    // next deadline 3200
    4000,                    // a hash longer than the whole window
    4000,                    // next deadline 5000
    6500,                    // again longer than a window
    0x7fffff00,              // next deadline 0x800002e8, above the largest signed value
    0x7fffffff,              // inside the window only when compared unsigned
    0x800002e8,              // at the deadline
};
#endif

}  // namespace

clock_t clock(void) {
  static unsigned next;
  if (next == sizeof readings / sizeof readings[0]) exit(0);
  return readings[next++];
}
