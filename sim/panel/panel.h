// The board's front panel in a browser: `boardsim --panel PORT`. Wires the
// machine's UART and display to the pages, serves them, and runs the board
// under the page's controls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices.h"
#include "display_model.h"
#include "elf_loader.h"
#include "hub.h"
#include "log_once.h"
#include "machine.h"
#include "panel_line.h"
#include "runner.h"
#include "server.h"
#include "symbols.h"

namespace boardsim::panel {

struct PanelConfig {
  uint16_t port = 0;           // 0: any free port
  bool start_at_once = false;  // otherwise the board waits for the first page
  std::string image_path;      // its symbols name addresses in the memory view
};

class Panel {
 public:
  // How long the end waits for open pages to take the final state and the log.
  static constexpr std::chrono::milliseconds kCloseDrain{3000};

  // `console` (may be null) gets a copy of the UART output.
  Panel(Machine& machine, const ElfImage& image, SerialLine* console, PanelConfig config);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Listens, prints the page's address on standard error, starts serving.
  bool open(std::string& error);
  StopReason run(uint64_t limit, const std::function<bool()>& interrupted);
  // When the board started running (host time of the run counts from there).
  std::chrono::steady_clock::time_point started_at() const { return runner_.started_at(); }
  // Shows the pages how the run ended, then closes them and the server.
  void close(const std::string& how_it_ended);

 private:
  PanelConfig config_;
  LogOnce log_;
  debug::SymbolTable symbols_;
  Hub hub_;
  DisplayModel display_;
  PanelLine line_;
  Runner runner_;
  Server server_;
  bool closed_ = false;
};

}  // namespace boardsim::panel
