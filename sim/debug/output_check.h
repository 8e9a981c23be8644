// Whether everything written to an output stream reached it: the one-line
// description of the failure, or "".
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace boardsim {

inline std::string write_failure_text(const std::string& name, int err) {
  return name + ": cannot write" + (err != 0 ? std::string(": ") + std::strerror(err) : std::string());
}

// Flushes `file` first. The reason is known when this flush fails; after an
// earlier failure stdio has dropped its buffer, so call it at the first sign.
inline std::string write_failure(std::FILE* file, const std::string& name) {
  if (!file) return "";
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  if (flushed && !std::ferror(file)) return "";
  return write_failure_text(name, flushed ? 0 : errno);
}

}  // namespace boardsim
