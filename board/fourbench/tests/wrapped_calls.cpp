// Replacements linked into the test images with -Wl,--wrap: the program's
// own calls reach these instead of the library's.
#include <stddef.h>
#include <sys/time.h>

extern "C" {

// Every allocation fails.
void* __wrap_calloc(size_t, size_t) { return nullptr; }

// The clock stands still, so every solve reports 1 msec.
int __wrap_gettimeofday(struct timeval* tv, void*) {
  if (tv != nullptr) {
    tv->tv_sec = 1000;
    tv->tv_usec = 0;
  }
  return 0;
}
}
