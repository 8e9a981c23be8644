/*
 * Opens the output files and the socket the settings ask for, then drives the machine in one of
 * three ways: under a GDB stub, at full speed, or step by step with a record of each step handed
 * to the profile and trace tools. prepare() has to succeed before run(), because run() picks its
 * way by what prepare() set up. finish() follows the run, since the profile is written only then.
 * The first write failure found is kept in write_error_, and a trace failure also ends a stepped
 * run.
 */
#include "tool_runner.h"

#include <unistd.h>

#include "call_graph.h"
#include "callgrind_writer.h"
#include "dwarf_lines.h"
#include "gdb_stub.h"
#include "output_check.h"
#include "profiler.h"
#include "rsp_connection.h"
#include "tracer.h"

namespace boardsim::debug {

// At most one of profiler and call_graph is set, as both write to the same profile file. lines is
// set whenever call_graph is, and filter keeps its defaults unless a trace is wanted.
struct ToolRunner::Tools {
  std::optional<Profiler> profiler;
  std::optional<CallGraph> call_graph;
  std::optional<LineTable> lines;
  std::optional<Tracer> tracer;
  TraceFilter filter;
};

ToolRunner::ToolRunner(Machine& machine, const ToolSettings& settings)
    : m_(machine), settings_(settings), tools_(std::make_unique<Tools>()) {}

// Closes whatever prepare() managed to open, also when it failed halfway. The files stay open
// until here because finish() still writes to them.
ToolRunner::~ToolRunner() {
  if (profile_file_) std::fclose(profile_file_);
  if (trace_file_) std::fclose(trace_file_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool ToolRunner::active() const {
  return settings_.gdb_port || !settings_.profile.empty() || !settings_.trace.empty();
}

bool ToolRunner::prepare() {
  // Only a profile or a trace needs symbols, so a plain GDB session keeps the empty table and does
  // not fail over an image without one.
  if (!settings_.profile.empty() || !settings_.trace.empty()) {
    std::string why;
    std::optional<SymbolTable> table = SymbolTable::from_elf_file(settings_.image, why);
    if (!table) {
      error_ = settings_.image + ": symbol table: " + why;
      return false;
    }
    symbols_ = std::move(*table);
  }
  // An empty path counts as success and leaves the file null. The code below therefore tests the
  // file pointer to learn whether the option was given.
  auto open = [&](const std::string& path, const char* option, std::FILE*& file) {
    if (path.empty()) return true;
    file = std::fopen(path.c_str(), "w");
    if (!file) error_ = std::string(option) + " " + path + ": cannot open for writing";
    return file != nullptr;
  };
  if (!open(settings_.profile, "--profile", profile_file_) || !open(settings_.trace, "--trace", trace_file_))
    return false;
  if (profile_file_ && settings_.profile_format == ProfileFormat::callgrind) {
    std::string why;
    // Loaded before the run, so that an image without usable debug information fails at once and
    // finish() can rely on lines being there.
    tools_->lines = LineTable::from_elf_file(settings_.image, why);
    if (!tools_->lines) {
      error_ = settings_.image + ": debug information: " + why;
      return false;
    }
    tools_->call_graph.emplace(symbols_);
  } else if (profile_file_) {
    tools_->profiler.emplace(symbols_);
  }
  if (trace_file_) {
    std::string note;
    // The parser's answer goes straight into error_, where empty means success. The symbols must
    // be loaded by now, since the range may be a function's name.
    error_ =
        parse_trace_filter(settings_.trace_range, settings_.trace_window, symbols_, tools_->filter, note);
    if (!error_.empty()) return false;
    if (!note.empty()) std::fprintf(stderr, "boardsim: %s\n", note.c_str());
    tools_->tracer.emplace(trace_file_, symbols_, tools_->filter);
  }
  if (settings_.gdb_port) {
    uint16_t port = *settings_.gdb_port;
    std::string why;
    listen_fd_ = listen_loopback(port, why);
    if (listen_fd_ < 0) {
      error_ = "--gdb " + std::to_string(port) + ": cannot listen on 127.0.0.1: " + why;
      return false;
    }
    std::fprintf(stderr, "boardsim: waiting for GDB on 127.0.0.1:%u\n", static_cast<unsigned>(port));
    std::fflush(stderr);
  }
  return true;
}

StopReason ToolRunner::run(uint64_t limit) {
  // A listening socket comes first: the stub then drives the machine, and run_stepped() is not
  // entered.
  if (listen_fd_ >= 0) {
    GdbStub stub(m_, limit, settings_.reverse);
    const GdbStub::Outcome outcome = stub.serve(listen_fd_);
    killed_ = outcome.killed;
    history_summary_ = stub.history_summary();
    return outcome.reason;
  }
  if (!tools_->profiler && !tools_->call_graph && !tools_->tracer) return m_.run(limit);
  return run_stepped(limit);
}

StopReason ToolRunner::run_stepped(uint64_t limit) {
  const bool profiling = tools_->profiler || tools_->call_graph;
  // Without a profile, instructions outside the trace window run at full speed.
  if (!profiling && tools_->filter.first > m_.cpu().icount) {
    // Limit can mean the start of the window or the caller's own limit, and only the first goes on
    // to the loop. With a window from 1000, a limit of 5000 continues stepping at 1000, while a
    // limit of 800 returns here.
    const StopReason r = m_.run(std::min(limit, tools_->filter.first));
    if (r != StopReason::Limit || m_.cpu().icount >= limit) return r;
  }
  CpuState before;
  for (uint64_t n = 0;; ++n) {
    CpuState& s = m_.cpu();
    // True at step 0 and then every 4096 steps, which keeps the cost of both checks small.
    if ((n & 0xFFF) == 0) {
      // run() up to the present count does nothing but report a pending stop request.
      if (const StopReason r = m_.run(s.icount); r != StopReason::Limit) return r;
      // A trace that cannot be written ends the run; write_error() tells why.
      if (!write_error().empty()) return StopReason::Interrupted;
    }
    if (s.icount >= limit) return StopReason::Limit;
    // Past the end of the window there is nothing left to trace, so the rest runs at full speed.
    if (!profiling && s.icount >= tools_->filter.end()) return m_.run(limit);
    // s refers to the live state, which step() changes in place, so the old state has to be
    // copied. The word is also read before the step, while pc still points at it.
    before = s;
    const std::optional<uint32_t> word = m_.peek_word(s.pc);
    const uint64_t exceptions = m_.exceptions_taken();
    const std::optional<StopReason> stop = m_.step();
    // An instruction counts as executed when the instruction count moved. The record points into
    // before and s, so it is valid only until the next round.
    const StepRecord record{before.pc,
                            word.value_or(0),
                            s.icount != before.icount,
                            before.in_delay_slot,
                            before.icount,
                            s.cycles() - before.cycles(),
                            &before,
                            &s,
                            m_.exceptions_taken() != exceptions,
                            stop};
    if (word || record.executed) {
      if (tools_->profiler) tools_->profiler->record(record);
      if (tools_->call_graph) tools_->call_graph->record(record);
      // Inside the outer test this comes down to word being present: the tracer skips a step whose
      // instruction could not be read.
      if (tools_->tracer && (word || !record.executed)) tools_->tracer->record(record);
    }
    // Tested after the tools have their record, so the step that ended the run is in their output
    // too.
    if (stop) return *stop;
  }
}

// Looks at the trace file again on each call until a failure turns up, and then keeps returning
// that one.
const std::string& ToolRunner::write_error() {
  if (write_error_.empty()) write_error_ = write_failure(trace_file_, "--trace " + settings_.trace);
  return write_error_;
}

void ToolRunner::finish(const std::string& ending) {
  if (tools_->profiler) {
    tools_->profiler->write(profile_file_, settings_.image, ending);
    if (write_error_.empty()) write_error_ = write_failure(profile_file_, "--profile " + settings_.profile);
  }
  if (tools_->call_graph) {
    // The call graph has to be finished before write_callgrind() reads it.
    tools_->call_graph->finish();
    write_callgrind(profile_file_, {*tools_->call_graph, symbols_, *tools_->lines, settings_.image, ending});
    if (write_error_.empty()) write_error_ = write_failure(profile_file_, "--profile " + settings_.profile);
  }
  write_error();
}

}  // namespace boardsim::debug
