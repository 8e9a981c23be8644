// How a program whose whole result goes to standard output ends when part
// of it could not be written (a full disk, a closed file): one line on
// standard error and a status of its own, never 0.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace demos {

inline constexpr int write_error_status = 2;

inline int report_write_error(const char* program, int error) {
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error));
  return write_error_status;
}

// Flushes the rest of the buffered output: 0 when all of it went out.
inline int finish_standard_output(const char* program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return report_write_error(program, errno ? errno : EIO);
}

}  // namespace demos
