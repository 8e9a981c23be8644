/*
 * Puts itself between the machine's devices and their host-side hooks on construction, and hands
 * the hooks back on destruction. An event advances its counter in now_, and comparing that with
 * its partner in end_ decides between replay and live handling. rewind() moves now_ alone, which
 * leaves the stretch up to end_ to be replayed; fork_here() pulls the end of the outputs and of
 * the clock back to now_.
 */
#include "replay_log.h"

#include <algorithm>

namespace boardsim::debug {

ReplayLog::ReplayLog(Machine& machine) : m_(machine) {
  Devices& dev = m_.devices();
  host_ = dev.uart.line();
  dev.uart.attach(this);
  led_ = std::move(dev.led.on_write);
  gpio_ = std::move(dev.gpio.on_write);
  display_ = std::move(dev.display.on_output);
  // Without an observer no wrapper is installed, and that output's counter stays at zero.
  if (led_) {
    dev.led.on_write = [this](uint32_t v) {
      if (live(now_.led, end_.led)) led_(v);
    };
  }
  if (gpio_) {
    dev.gpio.on_write = [this](uint32_t v) {
      if (live(now_.gpio, end_.gpio)) gpio_(v);
    };
  }
  if (display_) {
    dev.display.on_output = [this](std::string_view text) {
      if (live(now_.display, end_.display)) display_(text);
    };
  }
  // A filter already there (a recording's player) gives the live readings.
  outer_clock_ = std::move(m_.clock().real_time_filter);
  m_.clock().real_time_filter = [this](uint64_t micros) {
    return real_time(outer_clock_ ? outer_clock_(micros) : micros);
  };
}

// The installed lambdas capture this, so they have to be replaced before the log goes away, while
// the machine still exists.
ReplayLog::~ReplayLog() {
  Devices& dev = m_.devices();
  dev.uart.attach(host_);
  dev.led.on_write = std::move(led_);
  dev.gpio.on_write = std::move(gpio_);
  dev.display.on_output = std::move(display_);
  m_.clock().real_time_filter = std::move(outer_clock_);
}

// With count 3 and recorded_end 5, events 3 and 4 are old; event 5 is new and moves the end to 6.
bool ReplayLog::live(uint64_t& count, uint64_t& recorded_end) {
  const bool is_new = count >= recorded_end;
  ++count;
  if (is_new) recorded_end = count;
  return is_new;
}

void ReplayLog::transmit(uint8_t byte) {
  if (live(now_.sent, end_.sent) && host_) host_->transmit(byte);
}

void ReplayLog::flush() {
  if (host_) host_->flush();
}

SerialLine::Rx ReplayLog::receive(uint8_t& byte, bool wait) {
  const uint64_t poll = now_.receives++;
  if (poll < end_.receives) {
    // New polls are appended in rising order, so the list is sorted. Zero is the smallest second
    // value, so the search lands on this poll's entry if there is one; no entry means the poll
    // found nothing.
    const auto it = std::lower_bound(received_.begin(), received_.end(), std::make_pair(poll, uint16_t{0}));
    if (it == received_.end() || it->first != poll) return Rx::Empty;
    if (it->second == kClosed) return Rx::Closed;
    byte = static_cast<uint8_t>(it->second);
    return Rx::Byte;
  }
  end_.receives = poll + 1;
  const Rx rx = host_ ? host_->receive(byte, wait) : Rx::Closed;
  if (rx == Rx::Byte) received_.emplace_back(poll, byte);
  if (rx == Rx::Closed) received_.emplace_back(poll, kClosed);
  return rx;
}

uint64_t ReplayLog::real_time(uint64_t live_micros) {
  const uint64_t reading = now_.clock_reads++;
  // Past the log, a live time of 480 after a logged 500 is recorded and returned as 500.
  if (reading < clock_.size()) return clock_[reading];
  // A reading never goes back behind what the guest already saw.
  const uint64_t value = clock_.empty() ? live_micros : std::max(live_micros, clock_.back());
  clock_.push_back(value);
  end_.clock_reads = now_.clock_reads;
  return value;
}

void ReplayLog::fork_here() {
  end_.sent = now_.sent;
  end_.led = now_.led;
  end_.gpio = now_.gpio;
  end_.display = now_.display;
  // Dropping the later readings makes the clock live again, with the last kept reading as its
  // lower bound.
  if (now_.clock_reads < clock_.size()) clock_.resize(now_.clock_reads);
  end_.clock_reads = now_.clock_reads;
}

size_t ReplayLog::memory_bytes() const {
  return received_.capacity() * sizeof(received_[0]) + clock_.capacity() * sizeof(uint64_t);
}

}  // namespace boardsim::debug
