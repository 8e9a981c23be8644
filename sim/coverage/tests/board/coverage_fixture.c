// A board program whose lines and branches have known counts, for the
// coverage tests. Input: one line of letters, each of which picks a case of
// the switch. The tests find lines by the markers in the comments.
#include <stdio.h>

static volatile int sink;

__attribute__((noinline)) static void never_called(void) {
  sink = -1;  // @never
}

__attribute__((noinline)) static int triple(int x) {
  return 3 * x;  // @triple
}

__attribute__((noinline)) static int classify(int c) {
  switch (c) {  // @switch
    case 'a':
      return 10;  // @case_a
    case 'b':
      return 20;
    case 'c':
      return 30;  // @case_c
    case 'd':
      return 40;  // @case_d
    default:
      return 1;
  }
}

int main(void) {
  int sum = 0;
  for (int i = 0; i < 10; i++) {  // @loop
    sum += sink + i;              // @body
  }
  if (sum >= 0) {  // @if
    sink = sum;    // @then
  } else {
    sink = 0;  // @else
  }
  for (int k = 0; k < 3; k++) {
    sum += triple(k);
  }
  int letters = 0;
  for (int c = getchar(); c != EOF && c != '\n'; c = getchar()) {  // @read
    letters += classify(c);                                        // @letter
  }
  if (sum == 12345) {  // @never_if
    never_called();    // @never_call
  }
  printf("sum %d letters %d\n", sum, letters);  // @print
  return 0;
}
