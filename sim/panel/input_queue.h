// The bytes pages type or send for the UART, kept until the guest reads
// them. Every page sends one stream of bytes counted from 0 under an id of
// its own that it keeps across reconnections: bytes it sends again after a
// lost connection are taken once, and a stream's bytes stay in order. The
// queue is bounded; what does not fit is refused, and the page sends it
// again once the guest has read more (it learns both counts from progress()).
// A stream starts at the offset of its first bytes, so a page whose stream
// was forgotten while nothing of it waited goes on from its own count.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim::panel {

class InputQueue {
 public:
  static constexpr size_t kCapacity = 64 * 1024;  // bytes not read yet, all pages together
  static constexpr size_t kMaxStreams = 256;

  struct Progress {
    uint64_t accepted = 0;  // bytes of the stream taken into the queue
    uint64_t read = 0;      // of those, read by the guest (or dropped by a reset)
  };
  enum class Offer { Taken, Full, Gap };

  // Bytes of `stream` from `offset` on. Bytes up to what was accepted before
  // are skipped; bytes after a gap, or more than fit, are refused whole.
  Offer offer(const std::string& stream, uint64_t offset, std::string_view bytes);
  bool take(uint8_t& byte);
  // Drops every byte not read yet; they count as read.
  void drop_all();
  // Nothing for a stream not seen yet.
  std::optional<Progress> progress(const std::string& stream) const;
  size_t pending() const { return pending_; }

 private:
  struct Chunk {
    std::string stream;
    std::string bytes;
    size_t next = 0;
  };
  void forget_idle_streams();

  std::map<std::string, Progress> streams_;
  std::deque<Chunk> chunks_;
  size_t pending_ = 0;
  Progress* reading_ = nullptr;  // the stream of chunks_.front(), looked up once per chunk
};

}  // namespace boardsim::panel
