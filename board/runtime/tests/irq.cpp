// Interrupt registration, masking, handler order and the single run after
// interrupt_set. Hardware lines come from the simulator's test device.
#include <stdio.h>

#include "devices.h"
#include "xcpt.h"

namespace {

constexpr uint32_t test_irq_lines = 0xa0100000;  // boardsim --irq-device
constexpr uint32_t status_ie = 1;

volatile int calls[8];
volatile int call_count;
int failures;

void check(bool ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

void record(int n) {
  if (call_count < 8) calls[call_count] = n;
  call_count = call_count + 1;
}

void software_handler() {
  record(0);
  interrupt_clr(0);
}

void line3_handler() {
  record(3);
  board::reg(test_irq_lines) = 0;
}

bool no_handlers() {
  for (auto handler : g_irq_handler)
    if (handler != nullptr) return false;
  return true;
}

}  // namespace

int main() {
  interrupt_register(8, software_handler);
  check(no_handlers(), "interrupt_register with number 8 changes nothing");

  const uint32_t status = CP0_SR_read();
  interrupt_enable(2);
  check(CP0_SR_read() == (status | 0x400), "interrupt_enable(2) sets Status bit 10 alone");
  interrupt_disable(2);
  check(CP0_SR_read() == status, "interrupt_disable(2) clears it again");

  interrupt_register(0, software_handler);
  interrupt_register(3, line3_handler);
  interrupt_enable(0);
  interrupt_enable(3);
  interrupt_set(0);
  board::reg(test_irq_lines) = 1u << 3;
  check((CP0_CR_read() & 0x900) == 0x900, "software 0 and line 3 pending while interrupts are off");
  CP0_SR_write(CP0_SR_read() | status_ie);
  CP0_SR_write(CP0_SR_read() & ~status_ie);
  check(call_count == 2 && calls[0] == 0 && calls[1] == 3, "both handlers ran once, slot 0 first");

  call_count = 0;
  CP0_SR_write(CP0_SR_read() | status_ie);
  interrupt_set(0);
  volatile int work = 0;
  for (int i = 0; i < 100; ++i) work = work + i;
  CP0_SR_write(CP0_SR_read() & ~status_ie);
  check(call_count == 1 && work == 4950, "one interrupt_set runs the handler exactly once and returns");
  return failures;
}
