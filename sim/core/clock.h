// Time base of the board's timer: virtual (derived from the cycle count, so
// runs are reproducible) or the host's monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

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
    if (real_time_) {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
          .count();
    }
    return static_cast<uint64_t>((static_cast<unsigned __int128>(cycles) * 1'000'000) / hz_);
  }

 private:
  bool real_time_;
  uint32_t hz_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace boardsim
