// Everything the guest sent on the UART since the start, for the page's
// "Download log": kept in a temporary file that has no name (it goes away
// with boardsim), up to kMaxBytes. Appended on the simulation thread; read
// on the network thread through a descriptor of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace boardsim::panel {

class UartLog {
 public:
  static constexpr uint64_t kMaxBytes = uint64_t{1} << 30;

  UartLog();
  ~UartLog();
  UartLog(const UartLog&) = delete;
  UartLog& operator=(const UartLog&) = delete;

  void append(std::string_view bytes);
  // Bytes kept so far, and bytes that did not fit or could not be written.
  uint64_t size() const { return size_.load(std::memory_order_acquire); }
  uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
  // A new descriptor reading the log from its start (-1 when there is no log); the caller closes it.
  int open_for_reading() const;

 private:
  int fd_ = -1;
  std::atomic<uint64_t> size_{0}, lost_{0};
};

}  // namespace boardsim::panel
