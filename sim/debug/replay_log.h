// What the guest exchanged with the outside world during the recorded
// history of a debugging session, so that going back and running forward
// again neither asks the host a second time nor repeats output.
//
// The log sits between the machine and its outside: the UART line, the LED,
// GPIO and display observers, and the real-time clock. Every event gets a
// sequence number (the n-th receive poll, the n-th byte sent, ...); a
// checkpoint keeps the counters, so that after going back the same events
// get the same numbers. Input events below the recorded end are answered
// from the log, output events below it are dropped (they were already
// written); at the recorded end the log turns live again.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "machine.h"

namespace boardsim::debug {

class ReplayLog : public SerialLine {
 public:
  struct Counters {
    uint64_t receives = 0, sent = 0, led = 0, gpio = 0, display = 0, clock_reads = 0;
  };

  explicit ReplayLog(Machine& machine);
  ~ReplayLog() override;
  ReplayLog(const ReplayLog&) = delete;
  ReplayLog& operator=(const ReplayLog&) = delete;

  void transmit(uint8_t byte) override;
  Rx receive(uint8_t& byte, bool wait) override;
  void flush() override;

  const Counters& counters() const { return now_; }
  // Back to a checkpoint's counters.
  void rewind(const Counters& counters) { now_ = counters; }
  // The history is changed from here on: output from now is new. Input
  // already taken from the host is kept and delivered to the same polls.
  void fork_here();
  size_t memory_bytes() const;

 private:
  // True when the event numbered `count` is new; counts it.
  static bool live(uint64_t& count, uint64_t& recorded_end);
  uint64_t real_time(uint64_t live_micros);

  Machine& m_;
  SerialLine* host_;
  std::function<void(uint32_t)> led_, gpio_;
  std::function<void(std::string_view)> display_;
  Counters now_, end_;
  // Receive polls that found something: poll number and byte (kClosed: end of input).
  static constexpr uint16_t kClosed = 0x100;
  std::vector<std::pair<uint64_t, uint16_t>> received_;
  std::vector<uint64_t> clock_;  // real-time clock readings, in order
  std::function<uint64_t(uint64_t)> outer_clock_;
};

}  // namespace boardsim::debug
