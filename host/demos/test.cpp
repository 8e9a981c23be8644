// randmean: the running mean of uniform values in [-1, 1] drawn with the
// standard library's unseeded rand, printed every million draws, for ever.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main() {
  // One line per million draws: make each reach a pipe as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One more than the number of draws. 64 bits wide, so the count keeps
  // going past 2147483647 instead of overflowing.
  std::int64_t counter = 1;
  float sum = 0;
  for (;;) {
    const int number = std::rand();
    const float value = static_cast<float>(2 * (0.5 - number / 2147483648.0));
    sum += value;
    ++counter;
    if (counter % 1000000 == 0)
      std::printf("%" PRId64 " = %f\n", counter, static_cast<double>(sum) / static_cast<double>(counter));
  }
}
