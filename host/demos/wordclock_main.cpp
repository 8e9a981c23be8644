// Announces the local time as raw unsigned 8-bit samples on standard output.
#include <cstdio>
#include <ctime>

#include "wordclock.h"

int main() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) {
    std::fputs("wordclock: cannot read the local time\n", stderr);
    return 1;
  }
  const std::tm time = *local;
  wordclock::unpack();
  wordclock::announce(time);
  return 0;
}
