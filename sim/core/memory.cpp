#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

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

void Ram::fill_zero(uint32_t addr, uint32_t length) {
  // Whole host pages are handed back (they read as zero again without being
  // paid for); only the partial pages at either end are cleared by hand.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uint8_t* begin = base_ + (addr - kBase);
  uint8_t* end = begin + length;
  uint8_t* inner_begin =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1));
  uint8_t* inner_end = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(end) & ~(page - 1));
  if (inner_begin >= inner_end || madvise(inner_begin, inner_end - inner_begin, MADV_DONTNEED) != 0) {
    std::memset(begin, 0, length);
    return;
  }
  std::memset(begin, 0, inner_begin - begin);
  std::memset(inner_end, 0, end - inner_end);
}

void Ram::clear() { madvise(base_, kSize, MADV_DONTNEED); }

}  // namespace boardsim
