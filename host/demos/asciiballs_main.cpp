// Prints the ball animation to standard output, frame after frame, for ever.
#include "asciiballs.h"

int main() {
  using namespace asciiballs;
  static Frame frame;
  setup(frame);
  for (;;) {
    render(frame);
    move();
    print(frame);
  }
}
