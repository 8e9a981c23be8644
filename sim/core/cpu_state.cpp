/*
 * Gives access to the coprocessor 0 registers, sending the special numbers to their own fields and
 * the rest to a plain array, and records exceptions by pushing status bits that Cp0::rfe later
 * pops.
 */
#include "cpu_state.h"

namespace boardsim {

const char* exception_name(ExcCode code) {
  switch (code) {
    case ExcCode::Int:
      return "Int";
    case ExcCode::AdEL:
      return "AdEL";
    case ExcCode::AdES:
      return "AdES";
    case ExcCode::IBE:
      return "IBE";
    case ExcCode::DBE:
      return "DBE";
    case ExcCode::Sys:
      return "Sys";
    case ExcCode::Bp:
      return "Bp";
    case ExcCode::RI:
      return "RI";
    case ExcCode::CpU:
      return "CpU";
    case ExcCode::Ov:
      return "Ov";
  }
  return "?";
}

uint32_t Cp0::read(unsigned reg) const {
  switch (reg) {
    case kBadVAddr:
      return badvaddr;
    case kStatus:
      return status;
    case kCause:
      return cause();
    case kEpc:
      return epc;
    case kPrid:
      return kPridValue;
    default:
      return regs[reg & 31];
  }
}

void Cp0::write(unsigned reg, uint32_t value) {
  switch (reg) {
    case kBadVAddr:
    case kPrid:
      break;  // read-only
    case kStatus:
      status = value & kStatusWritable;
      break;
    case kCause:
      // Only IP0 and IP1 change, so a guest write cannot alter the exception code or the hardware
      // lines.
      cause_soft = (cause_soft & ~kCauseSoftware) | (value & kCauseSoftware);
      break;
    case kEpc:
      epc = value;
      break;
    default:
      regs[reg & 31] = value;
      break;
  }
}

void Cp0::enter_exception(ExcCode code, uint32_t epc_value, bool in_delay_slot, unsigned coprocessor) {
  // Moves the mode and interrupt-enable pairs up by two bits, dropping the oldest and leaving
  // kernel mode with interrupts off: low bits 0x03 become 0x0C.
  status = (status & ~0x3Fu) | ((status << 2) & 0x3Cu);
  cause_soft = (cause_soft & kCauseSoftware) | (static_cast<uint32_t>(code) << 2) |
               ((coprocessor & 3) << 28) | (in_delay_slot ? 0x80000000u : 0);
  epc = epc_value;
}

}  // namespace boardsim
