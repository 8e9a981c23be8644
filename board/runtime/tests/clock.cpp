// times, clock, gettimeofday, settimeofday, getrusage and sleep against the
// timer registers.
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>
extern "C" {
#include <sys/resource.h>
}

#include "devices.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

// Two cycles a round, so successive counts shift the phase of the code that
// follows against the timer's microsecond ticks (25 cycles each) through
// every value.
void spin(unsigned rounds) {
  asm volatile(".set push\n\t.set noreorder\n1:\tbnez %0, 1b\n\taddiu %0, %0, -1\n\t.set pop" : "+r"(rounds));
}

// A reading across a seconds carry must not be a second off: the carry is
// crossed at every instruction of the reading code in turn.
bool readings_survive_carries() {
  using board::reg;
  for (unsigned phase = 0; phase < 50; ++phase) {
    reg(board::timer_usec) = 999990;
    reg(board::timer_sec) = 99;
    spin(phase);
    uint32_t previous = 0;
    for (int i = 0; i < 40; ++i) {
      tms r;
      times(&r);
      if (static_cast<uint32_t>(r.tms_utime) < previous) return false;
      previous = r.tms_utime;
    }
    if (previous < 100000) return false;
  }
  return true;
}

}  // namespace

int main() {
  using board::reg;
  timeval tv = {5, 2500000};
  settimeofday(&tv, nullptr);
  uint32_t usec = reg(board::timer_usec);
  uint32_t sec = reg(board::timer_sec);
  check(sec == 7 && usec >= 500000 && usec < 510000, "settimeofday 5 s + 2500000 us sets 7 s, 500000 us");

  reg(board::timer_sec) = 12;
  reg(board::timer_usec) = 345678;
  tms t = {1, 1, 1, 1};
  clock_t seconds = times(&t);
  check(seconds == 12, "times returns the seconds register");
  check(t.tms_utime >= 12345 && t.tms_utime < 12355 && t.tms_stime == 0 && t.tms_cutime == 0 &&
            t.tms_cstime == 0,
        "times stores milliseconds in tms_utime only");
  clock_t c = clock();
  check(c >= t.tms_utime && c < t.tms_utime + 10, "clock counts milliseconds");
  check(times(nullptr) == 12, "times without a record");

  timeval now = {0, 0};
  check(gettimeofday(&now, nullptr) == 0 && now.tv_sec == 12 && now.tv_usec >= 345678, "gettimeofday");
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  check(usage.ru_utime.tv_sec == 12 && usage.ru_stime.tv_usec == usage.ru_utime.tv_usec, "getrusage");

  check(readings_survive_carries(), "milliseconds never run backwards across a carry");

  tms before, after;
  times(&before);
  sleep(500);
  times(&after);
  uint32_t slept = after.tms_utime - before.tms_utime;
  check(slept >= 500 && slept < 520, "sleep(500) waits half a second");
  return failures;
}
