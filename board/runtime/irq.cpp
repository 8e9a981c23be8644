// Interrupt handler table and the calls that register, mask and raise interrupts.
#include "xcpt.h"

namespace {

constexpr unsigned interrupt_count = 8;

// Interrupt n has the same bit in the status and cause registers: n = 2 gives 0x400.
uint32_t interrupt_bit(unsigned n) { return 1u << (8 + n); }

}  // namespace

extern "C" {

irq_handler g_irq_handler[8];

int _irq_dispatch(xcpt_frame* frame) {
  // Works on the cause saved in the frame; pending interrupts are served lowest number first, and
  // those without a handler are skipped.
  const uint32_t pending = (frame->cause >> 8) & 0xff;
  for (unsigned n = 0; n < interrupt_count; ++n) {
    if ((pending & (1u << n)) && g_irq_handler[n] != nullptr) g_irq_handler[n]();
  }
  return 0;
}

void interrupt_register(unsigned n, irq_handler handler) {
  // Registering a null handler makes the dispatcher skip the interrupt again.
  if (n < interrupt_count) g_irq_handler[n] = handler;
}

void interrupt_enable(unsigned n) {
  // Read, modify and write back, so the other status bits keep their values.
  if (n < interrupt_count) CP0_SR_write(CP0_SR_read() | interrupt_bit(n));
}

void interrupt_disable(unsigned n) {
  if (n < interrupt_count) CP0_SR_write(CP0_SR_read() & ~interrupt_bit(n));
}

void interrupt_set(unsigned n) {
  if (n < interrupt_count) CP0_CR_write(CP0_CR_read() | interrupt_bit(n));
}

void interrupt_clr(unsigned n) {
  if (n < interrupt_count) CP0_CR_write(CP0_CR_read() & ~interrupt_bit(n));
}

}  // extern "C"
