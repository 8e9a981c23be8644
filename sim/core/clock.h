// Time base of the board's timer: virtual (derived from the cycle count, so
// runs are reproducible) or the host's monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "machine_state.h"

namespace boardsim {

class Clock {
 public:
  static constexpr uint32_t kDefaultHz = 25'000'000;

  explicit Clock(bool real_time = false, uint32_t hz = kDefaultHz)
      : real_time_(real_time), hz_(hz ? hz : kDefaultHz), start_(std::chrono::steady_clock::now()) {}

  bool real_time() const { return real_time_; }
  uint32_t hz() const { return hz_; }

  // Microseconds since the board started.
  uint64_t micros(uint64_t cycles) const {
    if (real_time_) return real_time_filter ? real_time_filter(real_micros()) : real_micros();
    return static_cast<uint64_t>((static_cast<unsigned __int128>(cycles) * 1'000'000) / hz_);
  }
  uint64_t real_micros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
        .count();
  }

  ClockState save() const { return {real_time_, hz_, real_time_ ? real_micros() : 0}; }
  // `keep_start`: the real-time clock keeps running from its own start.
  void restore(const ClockState& s, bool keep_start = false) {
    real_time_ = s.real_time;
    hz_ = s.hz ? s.hz : kDefaultHz;
    if (!keep_start) start_ = std::chrono::steady_clock::now() - std::chrono::microseconds(s.real_micros);
  }

  // Under the real-time clock, sees every reading the guest makes and may
  // replace it (a debugger records readings and replays them).
  std::function<uint64_t(uint64_t live)> real_time_filter;

 private:
  bool real_time_;
  uint32_t hz_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace boardsim
