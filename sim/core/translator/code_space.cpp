#include "code_space.h"

#include <sys/mman.h>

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

CodeSpace::CodeSpace(bool enabled, size_t size, uint8_t* ram, int32_t stop_count_offset) {
  if (!enabled) return;
  size_ = size;
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<uint8_t*>(p);
  Gateway gateway(base_, ram, stop_count_offset);
  enter_ = reinterpret_cast<Enter>(base_);
  exit_ = gateway.exit;
  start_ = used_ = (gateway.getSize() + 31) & ~size_t{31};
  region_size_ = ((size_ - start_) / kRegions) & ~size_t{31};
}

#else

CodeSpace::CodeSpace(bool, size_t, uint8_t*, int32_t) {}

#endif

CodeSpace::~CodeSpace() {
  if (base_) munmap(base_, size_);
}

void CodeSpace::aim(uint8_t* site, const void* target) {
  const auto rel = static_cast<int32_t>(static_cast<const uint8_t*>(target) - (site + 4));
  std::memcpy(site, &rel, 4);
}

}  // namespace boardsim::translator
