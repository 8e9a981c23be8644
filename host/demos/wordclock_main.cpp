// Announces the local time as raw unsigned 8-bit samples on standard output.
#include <cstdio>
#include <ctime>

#include "stdout_check.h"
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
  if (const int error = wordclock::output_error()) return demos::report_write_error("wordclock", error);
  return 0;
}
