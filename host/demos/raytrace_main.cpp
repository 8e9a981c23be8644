// Writes the ray-traced scene to standard output as a binary PPM image.
#include <cstdio>

#include "raytrace.h"
#include "stdout_check.h"

int main() {
  using namespace raytrace;
  std::printf("P6\n%i %i\n255\n", X, Y);
  s(Y);
  return demos::finish_standard_output("raytrace");
}
