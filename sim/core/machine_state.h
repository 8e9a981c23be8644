// The machine's state apart from RAM, as plain copyable data: what a saved
// state file and a debugger checkpoint hold besides the RAM pages.
#pragma once

#include <cstdint>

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

}  // namespace boardsim
