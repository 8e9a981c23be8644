/*
 * Routes guest loads and stores by address to the board's devices and reports a bus error by
 * returning false. Timer accesses first turn the cycle count into microseconds through the clock,
 * while UART status reads use raw cycles to recognise a guest that waits for input. Such a wait,
 * or a write to the interrupt lines, raises attention_, which the processor side collects with
 * take_attention.
 */
#include "devices.h"

namespace boardsim {
namespace {

uint32_t lane_mask(uint32_t offset, unsigned size) {
  // A full word is handled apart because shifting a 32-bit value by 32 is undefined. Size 2 at
  // offset 1 gives 0x00FFFF00.
  const uint32_t width = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  return width << (8 * offset);
}

uint32_t narrow(uint32_t value, unsigned size) {
  return size >= 4 ? value : value & ((1u << (8 * size)) - 1);
}

}  // namespace

uint32_t Port::read(uint32_t offset, unsigned size) const { return narrow(value_ >> (8 * offset), size); }

void Port::write(uint32_t offset, unsigned size, uint32_t data) {
  const uint32_t mask = lane_mask(offset, size);
  value_ = (value_ & ~mask) | ((data << (8 * offset)) & mask);
  if (on_write) on_write(value_);
}

void Timer::set_usec(uint64_t now_us, uint32_t value) {
  // Whole seconds are kept and only the fraction is replaced: at 5.2 s, writing 1,500,000 gives
  // 6.5 s.
  const uint64_t seconds = total(now_us) / 1'000'000;
  set_total(now_us, seconds * 1'000'000 + value);  // values past 999999 carry into seconds
}

void Timer::set_sec(uint64_t now_us, uint32_t value) {
  set_total(now_us, static_cast<uint64_t>(value) * 1'000'000 + usec(now_us));
}

uint32_t Uart::read_data() {
  rx_full_ = false;
  return rx_byte_;
}

uint32_t Uart::read_status(uint64_t now_cycles) {
  if (!rx_full_) {
    // A gap of up to 256 cycles extends the count and a longer one resets it; the sixteenth close
    // poll in a row makes the guest count as waiting.
    close_polls_ = now_cycles - last_poll_ <= kPollGap ? close_polls_ + 1 : 0;
    last_poll_ = now_cycles;
    const bool waiting = close_polls_ >= kPollsBeforeWaiting;
    uint8_t byte = 0;
    // The line is asked only while no byte is held, so an unread byte is never overwritten. A
    // missing line counts as closed.
    const SerialLine::Rx rx =
        line_ ? line_->receive(byte, waiting && !stop_when_waiting) : SerialLine::Rx::Closed;
    if (rx == SerialLine::Rx::Byte) {
      rx_full_ = true;
      rx_byte_ = byte;
      close_polls_ = 0;
    } else if (rx == SerialLine::Rx::Closed && waiting) {
      input_exhausted = true;
    } else if (waiting && stop_when_waiting) {
      waiting_for_input = true;
    }
  }
  return rx_full_ ? kRxReady : 0;
}

// The attached line, stop_when_waiting and waiting_for_input keep their present values.
void Uart::restore(const UartState& s) {
  baud = s.baud;
  input_exhausted = s.input_exhausted;
  rx_full_ = s.rx_full;
  rx_byte_ = s.rx_byte;
  last_poll_ = s.last_poll;
  close_polls_ = s.close_polls;
}

DeviceState Devices::save() const {
  return {led.value(), gpio.value(), timer.offset(), uart.save(), irq_device_, irq_lines_, attention_};
}

void Devices::restore(const DeviceState& s) {
  led.restore(s.led);
  gpio.restore(s.gpio);
  timer.restore(s.timer_offset);
  uart.restore(s.uart);
  irq_device_ = s.irq_device;
  irq_lines_ = s.irq_lines;
  attention_ = s.attention;
}

bool Devices::read(uint32_t address, unsigned size, uint64_t now_cycles, uint32_t& value) {
  // Unsigned subtraction wraps for addresses below the port, so one comparison checks both ends of
  // its four bytes.
  if (address - addr::kLed < 4) {
    value = led.read(address - addr::kLed, size);
    return true;
  }
  if (address - addr::kGpio < 4) {
    value = gpio.read(address - addr::kGpio, size);
    return true;
  }
  switch (address) {
    case addr::kTimerUsec:
      value = timer.usec(clock_.micros(now_cycles));
      break;
    case addr::kTimerSec:
      value = timer.sec(clock_.micros(now_cycles));
      break;
    case addr::kUartData:
      value = uart.read_data();
      break;
    case addr::kUartStatus:
      value = uart.read_status(now_cycles);
      // input_exhausted is not cleared here, so while it stays set each status read raises
      // attention again.
      if (uart.input_exhausted || uart.waiting_for_input) attention_ = true;
      break;
    case addr::kUartBaud:
      value = uart.baud;
      break;
    case addr::kDisplayData:
    case addr::kDisplayLine:
      value = 1;
      break;  // always ready
    case addr::kIrqDevice:
      if (!irq_device_) return false;
      value = irq_lines_ >> 8;
      break;
    default:
      return false;
  }
  value = narrow(value, size);
  return true;
}

bool Devices::write(uint32_t address, unsigned size, uint64_t now_cycles, uint32_t value) {
  if (address - addr::kLed < 4) {
    led.write(address - addr::kLed, size, value);
    return true;
  }
  if (address - addr::kGpio < 4) {
    gpio.write(address - addr::kGpio, size, value);
    return true;
  }
  value = narrow(value, size);
  switch (address) {
    case addr::kTimerUsec:
      timer.set_usec(clock_.micros(now_cycles), value);
      break;
    case addr::kTimerSec:
      timer.set_sec(clock_.micros(now_cycles), value);
      break;
    case addr::kUartData:
      uart.write_data(value);
      break;
    case addr::kUartStatus:
      break;  // read-only
    case addr::kUartBaud:
      uart.baud = value;
      break;
    case addr::kDisplayData:
      display.write_data(value);
      break;
    case addr::kDisplayLine:
      display.write_line_control(value);
      break;
    case addr::kIrqDevice:
      if (!irq_device_) return false;
      // Bits 2 to 7 land on Cause bits 10 to 15: writing 0x04 sets 0x400, which is IP2, and reads
      // back as 0x04.
      irq_lines_ = (value & 0xFC) << 8;
      attention_ = true;
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace boardsim
