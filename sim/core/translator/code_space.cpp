#include "code_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "../cpu_state.h"

#if defined(__x86_64__)
#include <xbyak/xbyak.h>

#include "../memory.h"
#include "host_registers.h"
#include "register_use.h"
#endif

namespace boardsim::translator {

#if defined(__x86_64__)

namespace {

using namespace Xbyak;
using namespace Xbyak::util;

// enter(CpuState*, code): saves the callee-saved registers, sets up the
// fixed ones (r15: RAM, biased by its base address), loads the global guest
// registers and jumps to the code; the exit routine stores them and the
// count back and returns what the code left in rax and rdx.
class Gateway : public CodeGenerator {
 public:
  Gateway(uint8_t* at, uint8_t* ram, int32_t stop_count_offset) : CodeGenerator(4096, at) {
    Label stopped;
    push(rbx);
    push(rbp);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    mov(rbx, rdi);
    mov(rcx, rsi);
    mov(rax, qword[rbx + stop_count_offset]);
    not_(rax);  // UINT64_MAX - stop count
    mov(r12, qword[rbx + offsetof(CpuState, icount)]);
    add(r12, rax);
    jc(stopped);  // the count is past a stop count lowered meanwhile
    push(rax);
    mov(r15, reinterpret_cast<uintptr_t>(ram) - Ram::kBase);
    for (unsigned i = 0; i < kGlobalCount; ++i) mov(host_register_of_slot(i), guest(kGlobalRegisters[i]));
    jmp(rcx);
    L(stopped);
    mov(eax, 1);  // HostExitKind::TooLong, nothing changed
    pop_saved();
    align(16);
    exit = getCurr();
    sub(r12, qword[rsp]);
    add(rsp, 8);
    mov(qword[rbx + offsetof(CpuState, icount)], r12);
    for (unsigned i = 0; i < kGlobalCount; ++i) mov(guest(kGlobalRegisters[i]), host_register_of_slot(i));
    pop_saved();
    align(16);
  }
  const uint8_t* exit = nullptr;

 private:
  void pop_saved() {
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbp);
    pop(rbx);
    ret();
  }
  Address guest(unsigned r) { return dword[rbx + static_cast<int32_t>(offsetof(CpuState, r) + 4 * r)]; }
};

}  // namespace

// One memory file mapped twice: writable for the translator, executable for
// the host, for hosts that refuse memory both writable and executable.
// Returns the writable view and sets `executable`; null when it cannot be made.
uint8_t* map_two_views(size_t size, uint8_t*& executable) {
  const int fd = memfd_create("boardsim-host-code", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* writable = MAP_FAILED;
  void* runnable = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
    writable = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    runnable = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_NORESERVE, fd, 0);
  }
  close(fd);  // the mappings keep the file
  if (writable == MAP_FAILED || runnable == MAP_FAILED) {
    if (writable != MAP_FAILED) munmap(writable, size);
    if (runnable != MAP_FAILED) munmap(runnable, size);
    return nullptr;
  }
  executable = static_cast<uint8_t*>(runnable);
  return static_cast<uint8_t*>(writable);
}

CodeSpace::CodeSpace(bool enabled, size_t size, uint8_t* ram, int32_t stop_count_offset) {
  if (!enabled) return;
  size_ = size;
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  uint8_t* executable = nullptr;
  if (p != MAP_FAILED) {
    base_ = executable = static_cast<uint8_t*>(p);
  } else {
    base_ = map_two_views(size_, executable);
    if (!base_) {
      placement_ = Placement::Refused;
      return;
    }
    placement_ = Placement::TwoViews;
  }
  // Code is written, linked and told apart by its writable address; the host
  // runs it at the same offset in the executable view, so relative jumps and
  // calls between blocks hold in both.
  run_offset_ = executable - base_;
  Gateway gateway(base_, ram, stop_count_offset);
  enter_ = reinterpret_cast<Enter>(executable);
  exit_ = gateway.exit;
  start_ = used_ = (gateway.getSize() + 31) & ~size_t{31};
  region_size_ = ((size_ - start_) / kRegions) & ~size_t{31};
}

#else

CodeSpace::CodeSpace(bool, size_t, uint8_t*, int32_t) {}

#endif

CodeSpace::~CodeSpace() {
  if (!base_) return;
  if (run_offset_ != 0) munmap(base_ + run_offset_, size_);
  munmap(base_, size_);
}

void CodeSpace::aim(uint8_t* site, const void* target) {
  const auto rel = static_cast<int32_t>(static_cast<const uint8_t*>(target) - (site + 4));
  std::memcpy(site, &rel, 4);
}

}  // namespace boardsim::translator
