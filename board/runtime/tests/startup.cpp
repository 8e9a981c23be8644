// What main sees after start-up: zeroed data, the argument vector, and
// static constructors already run.
#include <stdio.h>

namespace {

int never_initialised;
char zeroed_block[300];
int constructed_value;

struct RunsBeforeMain {
  RunsBeforeMain() { constructed_value = 42; }
} runs_before_main;

bool all_zero(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  printf("argc=%d\n", argc);
  printf("argv[0]=%s (%d characters)\n", argv[0], static_cast<int>(__builtin_strlen(argv[0])));
  printf("argv[1] is %s\n", argv[1] == nullptr ? "null" : "set");
  printf("bss zero: %s\n", never_initialised == 0 && all_zero(zeroed_block, sizeof zeroed_block) ? "yes" : "no");
  printf("constructor ran: %s\n", constructed_value == 42 ? "yes" : "no");
  return 0;
}
