// Guest RAM: 0x40000000 up to 0x80000000, reserved as one host mapping whose
// pages the host only provides once the guest touches them.
//
// Pages can be made read-only for the host (protect_page): translated code
// stores without checking for predecoded code, so the pages that hold it are
// protected, and a store into one faults and leaves the translated code
// (translator/store_faults.h). Everything else that writes RAM goes through
// the functions here or writable_host(), which make the pages writable
// again first.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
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
  static constexpr unsigned kPageShift = 12;
  static constexpr uint32_t kPages = kSize >> kPageShift;

  // Host address of guest byte kBase; index with (addr - kBase). Pages may
  // be read-only for the host: write through writable_host().
  uint8_t* host() const { return base_; }
  // host(), with every page writable.
  uint8_t* writable_host();

  // Makes page `index` read-only for the host, or writable again.
  void protect_page(uint32_t index);
  void unprotect_page(uint32_t index) {
    if (protected_[index]) set_protection(index, false);
  }

  uint32_t read32(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, base_ + (addr - kBase), 4);
    return v;
  }
  void write32(uint32_t addr, uint32_t v) {
    make_writable(addr, 4);
    std::memcpy(base_ + (addr - kBase), &v, 4);
  }
  void write_bytes(uint32_t addr, std::span<const uint8_t> bytes);
  void fill_zero(uint32_t addr, uint32_t length);
  // Gives every page back to the host; RAM reads as zero again.
  void clear();

 private:
  void make_writable(uint32_t addr, uint32_t length) {
    if (protected_pages_ == 0 || length == 0) return;
    for (uint32_t i = (addr - kBase) >> kPageShift; i <= (addr - kBase + length - 1) >> kPageShift; ++i)
      unprotect_page(i);
  }
  void set_protection(uint32_t index, bool read_only);

  uint8_t* base_ = nullptr;
  std::unique_ptr<uint8_t[]> protected_;  // per page
  uint32_t protected_pages_ = 0;
};

}  // namespace boardsim
