#include "hub.h"

namespace boardsim::panel {

void Hub::publish(Snapshot s) {
  {
    std::lock_guard lock(mutex_);
    s.seq = latest_.seq + 1;
    latest_ = std::move(s);
  }
  if (published_) published_();
}

void Hub::append_uart(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  uart_.append(bytes);
  // Up to twice the history is kept, so the front is cut only now and then
  // even when the guest prints without pause.
  if (uart_.size() > 2 * kUartHistory) {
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

bool Hub::take_key(uint8_t& byte) {
  std::lock_guard lock(mutex_);
  if (keys_.empty()) return false;
  byte = keys_.front();
  keys_.pop_front();
  return true;
}

void Hub::drop_keys() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

void Hub::wait_for_input(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  input_.wait_for(lock, timeout, [&] { return woken_ || !commands_.empty() || !keys_.empty(); });
  woken_ = false;
}

bool Hub::wait_for_page(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return input_.wait_for(lock, timeout, [&] { return ever_connected_; });
}

void Hub::post(Command c) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (c.kind == CommandKind::Keys) {
      if (keys_.size() + c.bytes.size() > kMaxPendingKeys) {
        log_.report("keys beyond the 4096 the guest has not read yet");
        return;
      }
      keys_.insert(keys_.end(), c.bytes.begin(), c.bytes.end());
    } else {
      if (commands_.size() >= kMaxPendingCommands) {
        log_.report("commands beyond the 256 the board has not carried out yet");
        return;
      }
      commands_.push_back(std::move(c));
      wake = true;
    }
  }
  input_.notify_all();
  if (wake && wake_) wake_();
}

void Hub::session_opened() {
  {
    std::lock_guard lock(mutex_);
    ++sessions_;
    ever_connected_ = true;
  }
  input_.notify_all();
}

void Hub::session_closed() {
  std::lock_guard lock(mutex_);
  --sessions_;
}

int Hub::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

Snapshot Hub::read(uint64_t& uart_pos, std::string& uart, uint64_t& skipped) const {
  std::lock_guard lock(mutex_);
  skipped = 0;
  if (uart_pos < uart_base_) {
    skipped = uart_base_ - uart_pos;
    uart_pos = uart_base_;
  }
  uart.assign(uart_, uart_pos - uart_base_);
  uart_pos = uart_base_ + uart_.size();
  return latest_;
}

uint64_t Hub::latest_seq() const {
  std::lock_guard lock(mutex_);
  return latest_.seq;
}

void Hub::tick() {
  {
    std::lock_guard lock(mutex_);
    if (sessions_ == 0 || latest_.run != RunState::Running) return;
    woken_ = true;
  }
  input_.notify_all();
  if (wake_) wake_();
}

}  // namespace boardsim::panel
