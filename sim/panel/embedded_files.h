// The web files as the build embeds them (see CMakeLists.txt).
#pragma once

#include <cstddef>
#include <string_view>

namespace boardsim::panel::embedded {

struct File {
  std::string_view path;  // as requested, "/" for the page
  std::string_view kind;  // html, js or css
  const char* begin;
  const char* end;
};

extern const File kFiles[];
extern const size_t kFileCount;
extern const bool kHaveXterm;

}  // namespace boardsim::panel::embedded
