// Command line of boardsim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exit_status.h"
#include "machine.h"

namespace boardsim {

struct Options {
  std::string image;
  MachineConfig machine;
  bool clock_mhz_given = false;  // --clock-mhz named, not the default
  std::optional<uint64_t> max_instructions;
  std::string led_log, gpio_log, display;
  std::string save_state, load_state;  // machine state files
  std::string record, replay;          // recordings of whole runs
  // An option that changes behaviour was given (a replay takes them from its recording).
  bool behaviour_given = false;
  std::string coverage;  // lcov tracefile written at the end
  bool show_leds = false;
  bool raw_bytes = false;  // UART bytes unchanged also on a UTF-8 terminal
  bool stats = false;
  bool help = false;
  bool version = false;
  // Debugging tools; all off by default.
  std::optional<uint16_t> gdb_port;
  bool reverse = true;                       // reverse execution under --gdb
  std::optional<uint64_t> reverse_budget;    // bytes
  std::optional<uint64_t> reverse_interval;  // instructions between checkpoints
  std::string profile, trace;
  bool profile_callgrind = false;  // --profile-format callgrind instead of text
  bool profile_format_given = false;
  std::string trace_range;   // "LO:HI" addresses or a function name, resolved against the image
  std::string trace_window;  // "FIRST:COUNT" instruction numbers
  // Front panel in a browser; off by default.
  std::optional<uint16_t> panel_port;
  bool panel_start = false;  // run at once instead of waiting for the page
};

struct ParseResult {
  Options options;
  std::string error;  // empty on success
};

ParseResult parse_options(int argc, char** argv);
const char* help_text();
const char* version_text();

}  // namespace boardsim
