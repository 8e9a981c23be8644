/*
 * Holds input bytes in chunks, read in the order they were accepted, with two counts for each
 * stream. Accepting bytes raises one count, reading or dropping them raises the other, and the
 * difference is what still waits. There is no lock here, so the caller must keep calls from
 * overlapping.
 */
#include "input_queue.h"

namespace boardsim::panel {

InputQueue::Offer InputQueue::offer(const std::string& stream, uint64_t offset, std::string_view bytes) {
  auto found = streams_.find(stream);
  if (found == streams_.end()) {
    if (streams_.size() >= kMaxStreams) forget_idle_streams();
    // A stream seen for the first time (or forgotten) starts where its page is.
    found = streams_.emplace(stream, Progress{offset, offset}).first;
  }
  Progress& p = found->second;
  // With 10 bytes accepted, 5 bytes offered at offset 8 lose their first 2 and bring the count to
  // 13, while an offer at 11 is a gap.
  if (offset > p.accepted) return Offer::Gap;
  const uint64_t known = p.accepted - offset;
  if (known >= bytes.size()) return Offer::Taken;
  bytes.remove_prefix(static_cast<size_t>(known));
  if (pending_ + bytes.size() > kCapacity) return Offer::Full;
  p.accepted += bytes.size();
  pending_ += bytes.size();
  // A chunk already being read is not extended, so it comes to an end and its memory is freed.
  if (!chunks_.empty() && chunks_.back().stream == stream && chunks_.back().next == 0) {
    chunks_.back().bytes.append(bytes);
  } else {
    chunks_.push_back({stream, std::string(bytes), 0});
  }
  return Offer::Taken;
}

bool InputQueue::take(uint8_t& byte) {
  if (chunks_.empty()) return false;
  Chunk& c = chunks_.front();
  // The pointer stays valid because map entries do not move, and a stream with unread bytes is not
  // forgotten.
  if (!reading_) reading_ = &streams_[c.stream];
  byte = static_cast<uint8_t>(c.bytes[c.next++]);
  ++reading_->read;
  --pending_;
  if (c.next == c.bytes.size()) {
    chunks_.pop_front();
    reading_ = nullptr;
  }
  return true;
}

void InputQueue::drop_all() {
  for (const Chunk& c : chunks_) streams_[c.stream].read += c.bytes.size() - c.next;
  chunks_.clear();
  pending_ = 0;
  reading_ = nullptr;
}

std::optional<InputQueue::Progress> InputQueue::progress(const std::string& stream) const {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return std::nullopt;
  return found->second;
}

// Streams with nothing waiting: a page that comes back under such an id
// goes on from its own count.
void InputQueue::forget_idle_streams() {
  std::erase_if(streams_, [](const auto& s) { return s.second.accepted == s.second.read; });
}

}  // namespace boardsim::panel
