/*
 * Keeps the guest's output in an unnamed temporary file. append() writes at the offset given by
 * the size and publishes the new size after the bytes are in the file, so a reader that stops at
 * size() finds them complete. It relies on a single appending thread. Without a file, after a
 * failed write or at the limit, bytes are just counted as lost.
 */
#include "uart_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace boardsim::panel {
namespace {

std::string temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

// A file without a name: O_TMPFILE, or a named one removed at once where the
// file system lacks it.
int open_unnamed_file() {
  const std::string dir = temp_dir();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/boardsim-uart-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

UartLog::UartLog() : fd_(open_unnamed_file()) {}

UartLog::~UartLog() {
  if (fd_ >= 0) ::close(fd_);
}

void UartLog::append(std::string_view bytes) {
  const uint64_t size = size_.load(std::memory_order_relaxed);
  const size_t room =
      size >= kMaxBytes ? 0 : static_cast<size_t>(std::min<uint64_t>(kMaxBytes - size, bytes.size()));
  size_t done = 0;
  while (fd_ >= 0 && done < room) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, room - done, static_cast<off_t>(size + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  size_.store(size + done, std::memory_order_release);
  if (done < bytes.size()) lost_.fetch_add(bytes.size() - done, std::memory_order_relaxed);
}

// Opening through /proc works although the file has no name, and gives a read position of its own,
// which dup() would share.
int UartLog::open_for_reading() const {
  if (fd_ < 0) return -1;
  return ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace boardsim::panel
