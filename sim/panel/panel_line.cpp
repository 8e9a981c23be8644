/*
 * Gathers the guest's output and hands it to the hub in batches of 16384 bytes, or earlier on a
 * flush, so the hub's lock is not taken for every byte.
 */
#include "panel_line.h"

namespace boardsim::panel {

void PanelLine::transmit(uint8_t byte) {
  pending_[pending_size_++] = static_cast<char>(byte);
  if (copy_) copy_->transmit(byte);
  if (pending_size_ == kBatchBytes) hand_over();
}

void PanelLine::hand_over() {
  hub_.append_uart(std::string_view(pending_.data(), pending_size_));
  pending_size_ = 0;
}

void PanelLine::flush() {
  hand_over();
  if (copy_) copy_->flush();
}

SerialLine::Rx PanelLine::receive(uint8_t& byte, bool) { return hub_.take_key(byte) ? Rx::Byte : Rx::Empty; }

}  // namespace boardsim::panel
