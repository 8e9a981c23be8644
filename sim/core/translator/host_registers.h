// The host registers that hold guest registers in translated code, by slot
// (see register_use.h); x86-64 only.
#pragma once

#include <xbyak/xbyak.h>

namespace boardsim::translator {

inline Xbyak::Reg32 host_register_of_slot(unsigned slot) {
  using namespace Xbyak::util;
  static const Xbyak::Reg32 kRegs[] = {esi, edi, ebp, r8d, r9d, r10d, r11d, r13d, r14d};
  return kRegs[slot];
}

}  // namespace boardsim::translator
