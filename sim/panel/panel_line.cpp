#include "panel_line.h"

namespace boardsim::panel {

void PanelLine::transmit(uint8_t byte) {
  pending_.push_back(static_cast<char>(byte));
  if (copy_) copy_->transmit(byte);
  if (pending_.size() >= kBatchBytes) flush();
}

void PanelLine::flush() {
  hub_.append_uart(pending_);
  pending_.clear();
  if (copy_) copy_->flush();
}

SerialLine::Rx PanelLine::receive(uint8_t& byte, bool) { return hub_.take_key(byte) ? Rx::Byte : Rx::Empty; }

}  // namespace boardsim::panel
