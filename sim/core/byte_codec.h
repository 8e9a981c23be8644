// Little-endian byte encoding for the simulator's binary files (saved
// states, recordings): a writer into a byte vector, a bounds-checked reader,
// and the FNV-1a checksum the files end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace boardsim {

inline constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

inline uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t hash = kFnvBasis) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * kFnvPrime;
  return hash;
}

class ByteWriter {
 public:
  void bytes(const void* p, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
  }
  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  // A machine state field: flags and bytes as one byte, words as four,
  // counters as eight, arrays element by element.
  void field(bool v) { u8(v); }
  void field(uint8_t v) { u8(v); }
  void field(uint32_t v) { u32(v); }
  void field(uint64_t v) { u64(v); }
  template <size_t N>
  void field(const uint32_t (&a)[N]) {
    for (uint32_t v : a) u32(v);
  }
  std::vector<uint8_t> out;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool bytes(void* dst, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return ok_ = false;
    std::memcpy(dst, p_, n);
    p_ += n;
    return true;
  }
  uint8_t u8() {
    uint8_t v = 0;
    bytes(&v, 1);
    return v;
  }
  bool flag() { return u8() != 0; }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | static_cast<uint64_t>(u32()) << 32;
  }
  void field(bool& v) { v = flag(); }
  void field(uint8_t& v) { v = u8(); }
  void field(uint32_t& v) { v = u32(); }
  void field(uint64_t& v) { v = u64(); }
  template <size_t N>
  void field(uint32_t (&a)[N]) {
    for (uint32_t& v : a) v = u32();
  }
  bool ok() const { return ok_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace boardsim
