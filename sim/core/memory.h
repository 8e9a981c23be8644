// Guest RAM: 0x40000000 up to 0x80000000, reserved as one host mapping whose
// pages the host only provides once the guest touches them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace boardsim {

class Ram {
 public:
  static constexpr uint32_t kBase = 0x40000000;
  static constexpr uint32_t kSize = 0x40000000;

  Ram();
  ~Ram();
  Ram(const Ram&) = delete;
  Ram& operator=(const Ram&) = delete;

  static bool contains(uint32_t addr, uint32_t length = 1) {
    return addr >= kBase && length <= kSize && addr - kBase <= kSize - length;
  }
  // Host address of guest byte kBase; index with (addr - kBase).
  uint8_t* host() const { return base_; }

  uint32_t read32(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, base_ + (addr - kBase), 4);
    return v;
  }
  void write32(uint32_t addr, uint32_t v) { std::memcpy(base_ + (addr - kBase), &v, 4); }
  void write_bytes(uint32_t addr, std::span<const uint8_t> bytes);
  void fill_zero(uint32_t addr, uint32_t length);
  // Gives every page back to the host; RAM reads as zero again.
  void clear();

 private:
  uint8_t* base_ = nullptr;
};

}  // namespace boardsim
