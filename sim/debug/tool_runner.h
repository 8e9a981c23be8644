// Runs the machine with the debugging tools the command line asked for: the
// GDB stub, or the profiler and tracer, which drive the machine one
// instruction at a time. Without tools the plain block interpreter runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "gdb_stub.h"
#include "machine.h"
#include "symbols.h"

namespace boardsim::debug {

enum class ProfileFormat { text, callgrind };

struct ToolSettings {
  std::string image;
  std::optional<uint16_t> gdb_port;
  std::string profile, trace, trace_range, trace_window;
  ProfileFormat profile_format = ProfileFormat::text;
  ReverseSettings reverse;
};

class ToolRunner {
 public:
  ToolRunner(Machine& machine, const ToolSettings& settings);
  ~ToolRunner();

  // Opens files and the GDB socket; false with `error()` set on failure.
  bool prepare();
  const std::string& error() const { return error_; }
  bool active() const;

  StopReason run(uint64_t limit);
  // True when GDB killed the program.
  bool killed() const { return killed_; }
  // After a GDB session with reverse execution: what its history held.
  const std::string& history_summary() const { return history_summary_; }
  // Writes the profile; `ending` describes how the run ended.
  void finish(const std::string& ending);
  // Why the trace (or, after finish(), the profile) could not be written, or "".
  const std::string& write_error();

 private:
  StopReason run_stepped(uint64_t limit);

  Machine& m_;
  ToolSettings settings_;
  std::string error_;
  SymbolTable symbols_ = SymbolTable::from_symbols({});
  std::FILE* profile_file_ = nullptr;
  std::FILE* trace_file_ = nullptr;
  int listen_fd_ = -1;
  bool killed_ = false;
  std::string write_error_;
  std::string history_summary_;
  struct Tools;
  std::unique_ptr<Tools> tools_;
};

}  // namespace boardsim::debug
