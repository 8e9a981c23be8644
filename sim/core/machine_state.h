// The machine's state apart from RAM, as plain copyable data: what a saved
// state file and a debugger checkpoint hold besides the RAM pages.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "cpu_state.h"

namespace boardsim {

struct UartState {
  uint32_t baud = 0;
  bool input_exhausted = false;
  bool rx_full = false;
  uint8_t rx_byte = 0;
  uint64_t last_poll = 0;
  uint32_t close_polls = 0;
};

struct DeviceState {
  uint32_t led = 0, gpio = 0;
  uint64_t timer_offset = 0;
  UartState uart;
  bool irq_device = false;
  uint32_t irq_lines = 0;
  bool attention = false;
};

struct ClockState {
  bool real_time = false;
  uint32_t hz = 0;
  uint64_t real_micros = 0;  // time since the start under the real-time clock
};

struct MachineState {
  CpuState cpu;
  DeviceState devices;
  ClockState clock;
  // Exception-nesting bookkeeping of the run loop.
  uint64_t exceptions_taken = 0;
  uint32_t nesting = 0;
  uint32_t last_code = 0;
  uint32_t last_epc = 0;
  uint32_t last_load_dest = 0;
};

// Every field of the machine state, in the order a state file holds them:
// calls visit(name, field) with a reference to each (bool, uint8_t,
// uint32_t, uint64_t, or an array of uint32_t). Saving, loading, comparing
// and the round-trip test all walk this one list, so a field listed here is
// saved, loaded, compared and tested with the rest. Changing the list
// changes the state file format (snapshot.h).
template <class State, class Visitor>
requires std::same_as<std::remove_const_t<State>, MachineState>
void visit_state(State& s, Visitor&& visit) {
  auto& c = s.cpu;
  visit("r", c.r);
  visit("hi", c.hi);
  visit("lo", c.lo);
  visit("pc", c.pc);
  visit("npc", c.npc);
  visit("in_delay_slot", c.in_delay_slot);
  visit("icount", c.icount);
  visit("extra_cycles", c.extra_cycles);
  visit("cp0 register", c.cp0.regs);
  visit("status", c.cp0.status);
  visit("cause (software bits)", c.cp0.cause_soft);
  visit("cause (hardware lines)", c.cp0.hw_lines);
  visit("epc", c.cp0.epc);
  visit("badvaddr", c.cp0.badvaddr);
  auto& d = s.devices;
  visit("led", d.led);
  visit("gpio", d.gpio);
  visit("timer offset", d.timer_offset);
  visit("uart baud", d.uart.baud);
  visit("uart input exhausted", d.uart.input_exhausted);
  visit("uart receiver full", d.uart.rx_full);
  visit("uart received byte", d.uart.rx_byte);
  visit("uart last poll", d.uart.last_poll);
  visit("uart polls after close", d.uart.close_polls);
  visit("irq device", d.irq_device);
  visit("irq lines", d.irq_lines);
  visit("device attention", d.attention);
  visit("real-time clock", s.clock.real_time);
  visit("clock hz", s.clock.hz);
  visit("real-time micros", s.clock.real_micros);
  visit("exceptions taken", s.exceptions_taken);
  visit("exception nesting", s.nesting);
  visit("last exception code", s.last_code);
  visit("last exception epc", s.last_epc);
  visit("last load destination", s.last_load_dest);
}

// The state with what carries no meaning cleared: $zero, the write sink and
// the spare register slot, and npc outside a delay slot.
MachineState meaningful_part(MachineState s);

// "" when the two states are equal field by field, else the first field
// that differs with both values ("r[5]: 0x1 vs 0x2").
std::string first_difference(const MachineState& a, const MachineState& b);

}  // namespace boardsim
