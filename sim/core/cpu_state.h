// Architectural state of the processor: general registers, HI/LO, the
// program counter with a pending branch, and coprocessor 0 as on the R3000.
#pragma once

#include <cstdint>

namespace boardsim {

enum class ExcCode : uint32_t {
  Int = 0,
  AdEL = 4,
  AdES = 5,
  IBE = 6,
  DBE = 7,
  Sys = 8,
  Bp = 9,
  RI = 10,
  CpU = 11,
  Ov = 12,
};

const char* exception_name(ExcCode code);

struct Cp0 {
  static constexpr unsigned kBadVAddr = 8, kStatus = 12, kCause = 13, kEpc = 14, kPrid = 15;
  static constexpr uint32_t kPridValue = 0x00000230;  // R3000A class
  static constexpr uint32_t kStatusWritable = 0xF27FFF3F;
  static constexpr uint32_t kCauseSoftware = 0x00000300;  // IP0, IP1
  static constexpr uint32_t kCauseHardware = 0x0000FC00;  // IP2..IP7
  static constexpr uint32_t kStatusIEc = 1, kStatusKUc = 2, kStatusCU0 = 0x10000000;

  uint32_t regs[32] = {};  // plain storage for registers without special meaning
  uint32_t status = 0;
  uint32_t cause_soft = 0;  // software-written Cause bits (code, BD, CE, IP0/1)
  uint32_t hw_lines = 0;    // IP2..IP7 as driven by devices, already in Cause position
  uint32_t epc = 0;
  uint32_t badvaddr = 0;

  uint32_t cause() const { return (cause_soft & ~kCauseHardware) | hw_lines; }
  bool user_mode() const { return status & kStatusKUc; }
  bool cop0_usable() const { return !user_mode() || (status & kStatusCU0); }
  bool interrupt_pending() const { return (status & kStatusIEc) && (cause() & status & 0xFF00); }

  uint32_t read(unsigned reg) const;
  void write(unsigned reg, uint32_t value);
  void rfe() { status = (status & ~0x0Fu) | ((status >> 2) & 0x0Fu); }
  void enter_exception(ExcCode code, uint32_t epc_value, bool in_delay_slot, unsigned coprocessor);
};

struct CpuState {
  static constexpr unsigned kSink = 32;  // destination index used for writes to $zero

  uint32_t r[34] = {};
  uint32_t hi = 0, lo = 0;
  uint32_t pc = 0;             // next instruction to execute
  uint32_t npc = 0;            // where control goes after pc, when in_delay_slot
  bool in_delay_slot = false;  // pc is the delay slot of a branch that was executed
  uint64_t icount = 0;         // instructions completed
  uint64_t extra_cycles = 0;   // multiply/divide cycles beyond one per instruction
  Cp0 cp0;

  uint64_t cycles() const { return icount + extra_cycles; }
};

}  // namespace boardsim
