// The simulation thread's loop while the panel is open: runs the machine at
// full speed, returning to the loop only when woken (a command, or a page
// that wants a fresh snapshot) or when the guest waits for UART input, and
// carries out pause, continue, step, reset and memory requests between runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "display_model.h"
#include "elf_loader.h"
#include "hub.h"
#include "machine.h"
#include "panel_line.h"
#include "symbols.h"

namespace boardsim::panel {

class Runner {
 public:
  Runner(Machine& machine, const ElfImage& image, const debug::SymbolTable& symbols, Hub& hub,
         PanelLine& line, DisplayModel& display)
      : machine_(machine), image_(image), symbols_(symbols), hub_(hub), line_(line), display_(display) {}

  // Without `start_at_once` the board is held until a page connects.
  // `interrupted` tells whether a signal asked the run to stop.
  StopReason run(uint64_t limit, bool start_at_once, const std::function<bool()>& interrupted);
  void publish(RunState state, std::string end = {});
  // When the board started: after the wait for the page.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }

 private:
  std::optional<StopReason> apply(const Command& c, uint64_t limit);
  std::optional<StopReason> step(uint32_t count, uint64_t limit);
  void answer_memory(const Command& c);
  void reset_board();

  Machine& machine_;
  const ElfImage& image_;
  const debug::SymbolTable& symbols_;
  Hub& hub_;
  PanelLine& line_;
  DisplayModel& display_;
  std::function<bool()> interrupted_;
  bool paused_ = false;
  bool waiting_for_input_ = false;
  uint64_t rate_instructions_ = 0;
  std::chrono::steady_clock::time_point rate_time_{};
  double guest_ips_ = 0;
  std::chrono::steady_clock::time_point started_at_ = std::chrono::steady_clock::now();
};

}  // namespace boardsim::panel
