// Writes one line per port write ("%08x\n") through a large buffer: a guest
// can write a port every few instructions, so formatting stays out of stdio.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace boardsim {

class PortLog {
 public:
  explicit PortLog(FILE* file) : file_(file) { buffer_.reserve(kBufferSize); }
  ~PortLog() { flush(); }
  PortLog(const PortLog&) = delete;
  PortLog& operator=(const PortLog&) = delete;

  void write(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char line[9];
    for (int i = 0; i < 8; ++i) line[i] = kDigits[(value >> (28 - 4 * i)) & 15];
    line[8] = '\n';
    buffer_.insert(buffer_.end(), line, line + 9);
    if (buffer_.size() >= kBufferSize) flush();
  }
  void flush() {
    const bool written =
        buffer_.empty() || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
    buffer_.clear();
    if ((!written || std::fflush(file_) != 0) && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  // errno of the first failed write, 0 while none failed.
  int error() const { return error_; }

 private:
  static constexpr size_t kBufferSize = 1 << 16;
  FILE* file_;
  std::vector<char> buffer_;
  int error_ = 0;
};

}  // namespace boardsim
