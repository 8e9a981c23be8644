// The board's memory-mapped devices: LED port, GPIO port, timer, UART and
// character display, plus an optional simulator-only interrupt test device.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "clock.h"
#include "machine_state.h"

namespace boardsim {

namespace addr {
inline constexpr uint32_t kLed = 0xa0000000;
inline constexpr uint32_t kGpio = 0xa0000004;
inline constexpr uint32_t kTimerUsec = 0xa0000008;
inline constexpr uint32_t kTimerSec = 0xa000000c;
inline constexpr uint32_t kUartData = 0xa0010000;
inline constexpr uint32_t kUartStatus = 0xa0010004;
inline constexpr uint32_t kUartBaud = 0xa0010008;
inline constexpr uint32_t kDisplayData = 0xa0030004;
inline constexpr uint32_t kDisplayLine = 0xa0030040;
inline constexpr uint32_t kIrqDevice = 0xa0100000;  // simulator only
}  // namespace addr

// The far end of the UART: the host console, or a buffer in tests.
class SerialLine {
 public:
  enum class Rx { Byte, Empty, Closed };
  virtual ~SerialLine() = default;
  virtual void transmit(uint8_t byte) = 0;
  // `wait`: the guest is polling in a tight loop, so the line may block for a
  // short while until a byte arrives instead of answering Empty at once.
  virtual Rx receive(uint8_t& byte, bool wait) = 0;
  virtual void flush() {}
};

// A 32-bit port that keeps what is written, accessible by byte lanes.
class Port {
 public:
  uint32_t value() const { return value_; }
  void restore(uint32_t value) { value_ = value; }  // no on_write: nothing was written
  uint32_t read(uint32_t offset, unsigned size) const;
  void write(uint32_t offset, unsigned size, uint32_t data);
  std::function<void(uint32_t)> on_write;  // value after each write

 private:
  uint32_t value_ = 0;
};

class Timer {
 public:
  uint32_t usec(uint64_t now_us) const { return (offset_ + now_us) % 1'000'000; }
  uint32_t sec(uint64_t now_us) const { return static_cast<uint32_t>((offset_ + now_us) / 1'000'000); }
  void set_usec(uint64_t now_us, uint32_t value);
  void set_sec(uint64_t now_us, uint32_t value);
  uint64_t offset() const { return offset_; }
  void restore(uint64_t offset) { offset_ = offset; }

 private:
  uint64_t total(uint64_t now_us) const { return offset_ + now_us; }
  void set_total(uint64_t now_us, uint64_t total) { offset_ = total - now_us; }
  uint64_t offset_ = 0;  // timer reading = offset_ + time since start (mod 2^64)
};

class Uart {
 public:
  static constexpr uint32_t kRxReady = 0x10;
  // Status reads closer together than this many cycles count as a wait loop.
  static constexpr uint64_t kPollGap = 256;
  static constexpr unsigned kPollsBeforeWaiting = 16;

  void attach(SerialLine* line) { line_ = line; }
  SerialLine* line() const { return line_; }
  uint32_t read_data();
  uint32_t read_status(uint64_t now_cycles);
  void write_data(uint32_t value) {
    close_polls_ = 0;  // a status poll before each sent byte is not a wait for input
    if (line_) line_->transmit(static_cast<uint8_t>(value));
  }
  uint32_t baud = 0;
  // Set when the guest waits for input that can never come.
  bool input_exhausted = false;
  // With `stop_when_waiting`, a guest that waits for input while the line has
  // none ends the run (StopReason::WaitingForInput) instead of the line
  // blocking: the owner waits outside the machine and runs it again.
  bool stop_when_waiting = false;
  bool waiting_for_input = false;  // taken by the machine at once

  UartState save() const { return {baud, input_exhausted, rx_full_, rx_byte_, last_poll_, close_polls_}; }
  void restore(const UartState& s);

 private:
  SerialLine* line_ = nullptr;
  bool rx_full_ = false;
  uint8_t rx_byte_ = 0;
  uint64_t last_poll_ = 0;
  unsigned close_polls_ = 0;
};

class Display {
 public:
  static constexpr std::string_view kClearLine = "\r\x1b[2K";
  std::function<void(std::string_view)> on_output;
  void write_data(uint32_t value) {
    const char c = static_cast<char>(value);
    if (on_output) on_output(std::string_view(&c, 1));
  }
  void write_line_control(uint32_t value) {
    if ((value & 1) && on_output) on_output(kClearLine);
  }
};

class Devices {
 public:
  explicit Devices(const Clock& clock) : clock_(clock) {}

  // Both return false when nothing answers at the address (a bus error).
  // `now_cycles` is the cycle count at the access.
  bool read(uint32_t address, unsigned size, uint64_t now_cycles, uint32_t& value);
  bool write(uint32_t address, unsigned size, uint64_t now_cycles, uint32_t value);

  // True once after a device changed something the processor must look at
  // before the next instruction (interrupt lines, a request to stop).
  bool take_attention() {
    const bool a = attention_;
    attention_ = false;
    return a;
  }

  void enable_irq_device(bool on) { irq_device_ = on; }
  // Hardware interrupt lines in Cause position (bits 10..15).
  uint32_t irq_lines() const { return irq_lines_; }

  DeviceState save() const;
  void restore(const DeviceState& s);

  Port led, gpio;
  Timer timer;
  Uart uart;
  Display display;

 private:
  bool irq_device_ = false;
  uint32_t irq_lines_ = 0;
  bool attention_ = false;
  const Clock& clock_;
};

}  // namespace boardsim
