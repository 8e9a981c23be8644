// The UART's far end while the panel is open: output goes to the pages (and
// a copy to the console), input comes from the pages. Input never ends: a
// page may connect at any time. The line never blocks: a guest that waits
// for input stops the run (Uart::stop_when_waiting) and the runner waits.
#pragma once

#include <array>

#include "devices.h"
#include "hub.h"

namespace boardsim::panel {

class PanelLine : public SerialLine {
 public:
  static constexpr size_t kBatchBytes = 16 * 1024;

  // `copy` (may be null) also receives every byte sent, for standard output.
  PanelLine(Hub& hub, SerialLine* copy) : hub_(hub), copy_(copy) {}

  void transmit(uint8_t byte) override;
  Rx receive(uint8_t& byte, bool wait) override;
  // Hands what was sent so far to the pages.
  void flush() override;

 private:
  void hand_over();
  Hub& hub_;
  SerialLine* copy_;
  std::array<char, kBatchBytes> pending_;
  size_t pending_size_ = 0;
};

}  // namespace boardsim::panel
