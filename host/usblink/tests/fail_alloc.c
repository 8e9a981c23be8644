/* Preloaded into usblink by the tests: malloc fails for the one request size
 * named by USBLINK_TEST_FAIL_ALLOC, so the handling of a buffer that cannot
 * be allocated can be driven from outside. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);

static size_t failing_size(void) {
  static int parsed;
  static size_t size;
  if (!parsed) {
    const char* text = getenv("USBLINK_TEST_FAIL_ALLOC");
    size = text != NULL ? (size_t)strtoul(text, NULL, 10) : 0;
    parsed = 1;
  }
  return size;
}

void* malloc(size_t size) {
  if (size != 0 && size == failing_size()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}
