// An exception nobody catches: std::terminate reports it and the program
// ends through abort() with a non-zero status.
#include <cstdio>
#include <stdexcept>

namespace {
void deep(int level) {
  if (level == 0) {
    throw std::logic_error("nobody catches this");
  }
  deep(level - 1);
}
}  // namespace

int main() {
  std::printf("throwing\n");
  deep(3);
  std::printf("not reached\n");
  return 0;
}
