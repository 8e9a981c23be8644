// Interrupt registration, masking, handler order, the single run after
// interrupt_set, the registers of the interrupted code, and the dispatch
// calls used directly. Hardware lines come from the simulator's test device.
#include <stdio.h>
#include <string.h>

#include "devices.h"
#include "xcpt.h"

namespace {

constexpr uint32_t test_irq_lines = 0xa0100000;  // boardsim --irq-device
constexpr uint32_t status_ie = 1;

// Volatile because the handlers change these behind the back of the code that reads them.
volatile int calls[8];
volatile int call_count;
int failures;

void check(bool ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

// Counts past the eighth call without storing it, so surplus runs still show in call_count and the
// array is not overrun.
void record(int n) {
  if (call_count < 8) calls[call_count] = n;
  call_count = call_count + 1;
}

// Withdraws its own request; left pending, it would interrupt again as soon as the handler
// returned.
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

extern "C" void irq_round_trip(uint32_t* seen);
extern "C" void clobber_caller_saved();

void clobbering_software_handler() {
  clobber_caller_saved();
  record(0);
  interrupt_clr(0);
}

// Repeats the register number in all four bytes: 5 gives 0x05050505, so a value restored into the
// wrong register shows.
uint32_t pattern(unsigned n) { return n * 0x01010101u; }

// Expects software interrupt 0 to be enabled in the mask already. The count of exactly 1 proves
// that the clobbering handler really ran; without it, unchanged registers would mean nothing.
bool registers_survive_an_interrupt() {
  interrupt_register(0, clobbering_software_handler);
  call_count = 0;
  interrupt_set(0);
  uint32_t seen[34] = {};
  irq_round_trip(seen);
  CP0_SR_write(CP0_SR_read() & ~status_ie);
  interrupt_register(0, software_handler);
  bool same = call_count == 1 && seen[32] == 0x5a5a5a5a && seen[33] == 0xa5a5a5a5;
  for (unsigned n = 1; n < 32; ++n) {
    // Left out of the comparison: t1 (9), k0 and k1 (26, 27), gp (28) and sp (29).
    const bool not_patterned = n == 9 || (n >= 26 && n <= 29);
    if (!not_patterned && seen[n] != pattern(n)) same = false;
  }
  return same;
}

// An interrupt frame handed straight to _xcptcall: its pending bits pick the
// handlers, whatever the mask says, and the call returns to its caller.
bool xcptcall_returns_to_its_caller() {
  interrupt_disable(0);
  interrupt_disable(3);
  xcpt_frame frame;
  memset(&frame, 0, sizeof frame);
  frame.cause = (1u << 8) | (1u << 11);
  call_count = 0;
  const int handled = _xcptcall(&frame);
  return handled == 0 && call_count == 2 && calls[0] == 0 && calls[1] == 3;
}

bool only_interrupts_are_dispatched() {
  xcpt_frame frame;
  memset(&frame, 0, sizeof frame);
  // Code 4 makes cause & 0xfc equal 0x10, so _xcpt_dispatch returns 1 before it looks at the
  // pending bit.
  frame.cause = (4u << 2) | (1u << 8);  // an address error while software 0 is pending
  call_count = 0;
  const bool fault_refused = _xcpt_dispatch(&frame) == 1 && call_count == 0;
  frame.cause = 1u << 8;
  return fault_refused && _xcpt_dispatch(&frame) == 0 && call_count == 1 &&
         _xcpt_default_dispatch(&frame) == 1;
}

}  // namespace

int main() {
  // Must precede every valid registration, since no_handlers expects the whole table to be empty.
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
  // Both sources are raised while interrupts are off, so they are pending together and the
  // recorded order shows which slot is served first.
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
  // The sum 0 + 1 + ... + 99 is 4950; a wrong total would mean the interrupted code did not resume
  // intact.
  for (int i = 0; i < 100; ++i) work = work + i;
  CP0_SR_write(CP0_SR_read() & ~status_ie);
  check(call_count == 1 && work == 4950, "one interrupt_set runs the handler exactly once and returns");
  check(registers_survive_an_interrupt(), "an interrupt leaves every register, LO and HI as they were");

  board::reg(test_irq_lines) = 0;
  check(xcptcall_returns_to_its_caller(), "_xcptcall runs pending handlers, masked ones too, and returns");
  check(only_interrupts_are_dispatched(), "_xcpt_dispatch handles interrupts only");
  return failures;
}
