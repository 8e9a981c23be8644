#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace boardsim {

Ram::Ram() {
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
  protected_ = std::make_unique<uint8_t[]>(kPages);
}

Ram::~Ram() { munmap(base_, kSize); }

void Ram::set_protection(uint32_t index, bool read_only) {
  const int prot = read_only ? PROT_READ : PROT_READ | PROT_WRITE;
  // Fails only when the kernel runs out of mappings to split (some 65000;
  // at most 4096 pages are ever protected).
  if (mprotect(base_ + (size_t{index} << kPageShift), size_t{1} << kPageShift, prot) != 0)
    throw std::bad_alloc();
  protected_[index] = read_only;
  protected_pages_ += read_only ? 1 : -1;
}

void Ram::protect_page(uint32_t index) {
  if (!protected_[index]) set_protection(index, true);
}

uint8_t* Ram::writable_host() {
  if (protected_pages_ > 0) {
    mprotect(base_, kSize, PROT_READ | PROT_WRITE);
    std::memset(protected_.get(), 0, kPages);
    protected_pages_ = 0;
  }
  return base_;
}

void Ram::write_bytes(uint32_t addr, std::span<const uint8_t> bytes) {
  make_writable(addr, static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(base_ + (addr - kBase), bytes.data(), bytes.size());
}

void Ram::fill_zero(uint32_t addr, uint32_t length) {
  make_writable(addr, length);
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

void Ram::clear() { madvise(writable_host(), kSize, MADV_DONTNEED); }

}  // namespace boardsim
