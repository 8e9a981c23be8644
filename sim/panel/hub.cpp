/*
 * Keeps the latest snapshot, the recent UART output, commands, keys and replies per session behind
 * one mutex. Output goes from publish and append_uart to read, where each reader brings its own
 * stream position; commands and keys go from post and post_input to take_commands and take_key.
 * Callbacks and notifications run after the mutex is released, so a callback may call the hub
 * again without deadlock.
 */
#include "hub.h"

namespace boardsim::panel {

void Hub::publish(Snapshot s) {
  {
    std::lock_guard lock(mutex_);
    // The number is set here under the lock, whatever the caller put in, so it grows by one with
    // each publish.
    s.seq = latest_.seq + 1;
    latest_ = std::move(s);
  }
  if (published_) published_();
}

void Hub::append_uart(std::string_view bytes) {
  if (bytes.empty()) return;
  uart_log_.append(bytes);
  std::lock_guard lock(mutex_);
  uart_.append(bytes);
  // Up to twice the history is kept, so the front is cut only now and then
  // even when the guest prints without pause.
  if (uart_.size() > 2 * kUartHistory) {
    // With 524289 bytes held, 262145 are dropped and 262144 stay. The base moves by the same
    // amount, so the stream positions readers hold keep their meaning.
    const size_t drop = uart_.size() - kUartHistory;
    uart_.erase(0, drop);
    uart_base_ += drop;
  }
}

std::vector<Command> Hub::take_commands() {
  std::lock_guard lock(mutex_);
  std::vector<Command> out(std::make_move_iterator(commands_.begin()),
                           std::make_move_iterator(commands_.end()));
  commands_.clear();
  return out;
}

bool Hub::take_queued_key(uint8_t& byte) {
  std::lock_guard lock(mutex_);
  const bool taken = keys_.take(byte);
  pending_keys_.store(keys_.pending(), std::memory_order_release);
  return taken;
}

void Hub::drop_keys() {
  std::lock_guard lock(mutex_);
  keys_.drop_all();
  pending_keys_.store(0, std::memory_order_release);
}

void Hub::reply(uint64_t session, std::string message) {
  {
    std::lock_guard lock(mutex_);
    auto& pending = replies_[session];
    // A session that leaves its replies uncollected gets no more once the limit is reached; the
    // new reply is dropped without a notification.
    if (pending.size() >= kMaxPendingCommands) return;
    pending.push_back(std::move(message));
  }
  if (published_) published_();
}

void Hub::wait_for_input(std::chrono::milliseconds timeout, bool or_keys) {
  std::unique_lock lock(mutex_);
  // The flag keeps a wake-up that came before this wait from being lost. It is cleared afterwards,
  // so one wake-up ends one wait.
  input_.wait_for(lock, timeout,
                  [&] { return woken_ || !commands_.empty() || (or_keys && keys_.pending() > 0); });
  woken_ = false;
}

bool Hub::wait_for_page(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return input_.wait_for(lock, timeout, [&] { return ever_connected_; });
}

void Hub::post(Command c) {
  {
    std::lock_guard lock(mutex_);
    if (commands_.size() >= kMaxPendingCommands) {
      log_.report("commands beyond the 256 the board has not carried out yet");
      return;
    }
    commands_.push_back(std::move(c));
  }
  // The notification reaches a simulation thread that waits in wait_for_input, the callback one
  // that is running the guest.
  input_.notify_all();
  if (wake_) wake_();
}

void Hub::post_input(const std::string& stream, uint64_t offset, std::string_view bytes) {
  InputQueue::Offer offer;
  {
    std::lock_guard lock(mutex_);
    offer = keys_.offer(stream, offset, bytes);
    pending_keys_.store(keys_.pending(), std::memory_order_release);
  }
  // A page sends past what fits only when several pages type at once; it
  // sends again what was refused. Beyond its count, it does not follow the protocol.
  if (offer == InputQueue::Offer::Gap) log_.report("keys out of order");
  if (offer == InputQueue::Offer::Taken) input_.notify_all();
}

std::optional<InputQueue::Progress> Hub::input_progress(const std::string& stream) const {
  std::lock_guard lock(mutex_);
  return keys_.progress(stream);
}

std::vector<std::string> Hub::take_replies(uint64_t session) {
  std::lock_guard lock(mutex_);
  const auto found = replies_.find(session);
  if (found == replies_.end()) return {};
  std::vector<std::string> out = std::move(found->second);
  replies_.erase(found);
  return out;
}

void Hub::session_opened() {
  {
    std::lock_guard lock(mutex_);
    ++sessions_;
    ever_connected_ = true;
  }
  input_.notify_all();
}

void Hub::session_closed(uint64_t session) {
  std::lock_guard lock(mutex_);
  --sessions_;
  replies_.erase(session);
}

int Hub::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

Snapshot Hub::read(uint64_t& uart_pos, std::string& uart, uint64_t& skipped, size_t max_bytes,
                   size_t max_behind, bool& more) const {
  std::lock_guard lock(mutex_);
  const uint64_t end = uart_base_ + uart_.size();
  // With base 1000, end 1500, uart_pos 200 and max_bytes 100, reading starts at 1000 and skips 800
  // if max_behind is 1000; if it is 300, reading starts at 1400 and skips 1200. The differences
  // are unsigned, so uart_pos must not lie past the end, and max_bytes must not exceed max_behind,
  // or the jump could land before uart_pos.
  uint64_t from = std::max(uart_pos, uart_base_);
  if (end - from > max_behind) from = end - std::min<uint64_t>(max_bytes, end - uart_base_);
  const uint64_t to = std::min<uint64_t>(end, from + max_bytes);
  skipped = from - uart_pos;
  uart.assign(uart_, from - uart_base_, to - from);
  uart_pos = to;
  more = to < end;
  return latest_;
}

uint64_t Hub::uart_end() const {
  std::lock_guard lock(mutex_);
  return uart_base_ + uart_.size();
}

uint64_t Hub::latest_seq() const {
  std::lock_guard lock(mutex_);
  return latest_.seq;
}

void Hub::tick() {
  {
    std::lock_guard lock(mutex_);
    // No fresh snapshot is needed without an open page, or while the board stands still or waits
    // for input.
    if (sessions_ == 0 || latest_.run != RunState::Running || latest_.waiting_for_input) return;
    woken_ = true;
  }
  input_.notify_all();
  if (wake_) wake_();
}

}  // namespace boardsim::panel
