// Containers, strings and exceptions with printf instead of iostreams: the
// linker takes only these parts of the C++ library into the image.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

int main() {
  std::vector<std::string> words{"pear", "fig", "apple", "fig"};
  std::map<std::string, int> counts;
  for (const auto& word : words) {
    ++counts[word];
  }
  for (const auto& [word, count] : counts) {
    std::printf("%s %d\n", word.c_str(), count);
  }
  try {
    words.at(10);
  } catch (const std::out_of_range&) {
    std::printf("out of range\n");
  }
  return 0;
}
