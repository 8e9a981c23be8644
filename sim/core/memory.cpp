#include "memory.h"

#include <sys/mman.h>

#include <new>

namespace boardsim {

Ram::Ram() {
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
}

Ram::~Ram() { munmap(base_, kSize); }

void Ram::write_bytes(uint32_t addr, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::memcpy(base_ + (addr - kBase), bytes.data(), bytes.size());
}

void Ram::fill_zero(uint32_t addr, uint32_t length) { std::memset(base_ + (addr - kBase), 0, length); }

void Ram::clear() { madvise(base_, kSize, MADV_DONTNEED); }

}  // namespace boardsim
