/* Preloaded into usblink by the tests: the program's own calls of
 * gettimeofday see a clock that advances by USBLINK_TEST_CLOCK_STEP_US
 * microseconds per call, so the rates it prints are exact; calls from the
 * libraries (libusb's time-outs among them) see the real clock. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>

typedef int (*gettimeofday_fn)(struct timeval* restrict, void* restrict);

struct text_range {
  uintptr_t start;
  uintptr_t end;
};

/* The first object listed is the program itself. */
static int note_program_text(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct text_range* range = data;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
    if (segment->p_type == PT_LOAD && (segment->p_flags & PF_X)) {
      range->start = info->dlpi_addr + segment->p_vaddr;
      range->end = range->start + segment->p_memsz;
    }
  }
  return 1;
}

static int called_from_program(uintptr_t caller) {
  static struct text_range program;
  if (program.end == 0) dl_iterate_phdr(note_program_text, &program);
  return caller >= program.start && caller < program.end;
}

int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  static gettimeofday_fn real;
  static long long calls;
  const uintptr_t caller = (uintptr_t)__builtin_return_address(0);
  const char* step_text = getenv("USBLINK_TEST_CLOCK_STEP_US");
  if (step_text == NULL || !called_from_program(caller)) {
    if (real == NULL) real = (gettimeofday_fn)dlsym(RTLD_NEXT, "gettimeofday");
    return real(tv, tz);
  }
  const long long now_us = 1000000000000LL + ++calls * strtoll(step_text, NULL, 10);
  tv->tv_sec = (time_t)(now_us / 1000000);
  tv->tv_usec = (suseconds_t)(now_us % 1000000);
  return 0;
}
