// What the page shows of the board at one moment, taken on the simulation
// thread and handed to the network thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim::panel {

enum class RunState { WaitingForPage, Running, Paused, Ended };

struct Registers {
  uint32_t gpr[32] = {};
  uint32_t hi = 0, lo = 0;
  uint32_t status = 0, cause = 0, epc = 0;
};

struct Snapshot {
  uint64_t seq = 0;  // grows with every published snapshot
  RunState run = RunState::WaitingForPage;
  bool waiting_for_input = false;  // the guest waits for a UART byte
  uint64_t instructions = 0, cycles = 0;
  uint64_t nanos = 0;    // virtual time
  double guest_ips = 0;  // over the time since the previous snapshot; 0 while paused
  uint32_t led = 0, gpio = 0, pc = 0;
  Registers regs;
  std::vector<std::string> display;  // the display's lines, ISO-8859-1
  std::string end;                   // how the run ended, once it has (UTF-8)
};

}  // namespace boardsim::panel
