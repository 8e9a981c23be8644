// What main sees after start-up: zeroed data, the argument vector, and
// static constructors already run, also when the image is started a second
// time without being reloaded; static destructors never run.
#include <stdint.h>
#include <stdio.h>

extern "C" char end[];
extern "C" [[noreturn]] void entry();

namespace {

constexpr uint32_t heap_word_marker = 0x600dcafe;

int first_start = 1;  // initialised data: the restart does not reset it
int never_initialised;
char zeroed_block[300];
int constructed_value;

struct RunsBeforeMain {
  RunsBeforeMain() { constructed_value = constructed_value + 42; }
} runs_before_main;

struct NeverDestroyed {
  ~NeverDestroyed() { puts("destructor ran"); }
} never_destroyed;

bool all_zero(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

volatile uint32_t& first_heap_word() { return *reinterpret_cast<volatile uint32_t*>(end); }

// Dirties the zero-initialised data and the first heap word, then starts the
// image again. Nothing before this may use stdio or the heap.
[[noreturn]] void restart_dirty() {
  first_start = 0;
  never_initialised = 7;
  for (char& c : zeroed_block) c = 0x55;
  first_heap_word() = heap_word_marker;
  entry();
}

}  // namespace

int main(int argc, char** argv) {
  if (first_start) restart_dirty();
  const bool heap_word_kept = first_heap_word() == heap_word_marker;  // before stdio takes heap
  printf("argc=%d\n", argc);
  printf("argv[0]=%s (%d characters)\n", argv[0], static_cast<int>(__builtin_strlen(argv[0])));
  printf("argv[1] is %s\n", argv[1] == nullptr ? "null" : "set");
  printf("bss zero after a restart: %s\n",
         never_initialised == 0 && all_zero(zeroed_block, sizeof zeroed_block) ? "yes" : "no");
  printf("constructor ran: %s\n", constructed_value == 42 ? "yes" : "no");
  printf("first heap word untouched: %s\n", heap_word_kept ? "yes" : "no");
  return 0;
}
