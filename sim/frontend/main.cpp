// boardsim front end: loads an image, wires the devices to the host and runs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "board_setup.h"
#include "coverage_run.h"
#include "host_console.h"
#include "machine.h"
#include "options.h"
#include "output_check.h"
#include "panel.h"
#include "port_log.h"
#include "recording.h"
#include "snapshot.h"
#include "tool_runner.h"

namespace boardsim {
namespace {

// Where stop requests go. It is set only around the run; at other times a signal is just noted in
// g_signal.
Machine* g_machine = nullptr;
volatile sig_atomic_t g_signal = 0;

// Runs inside a signal handler, so it only stores the number and asks for a stop. report() later
// turns the number into the message and the exit status.
void stop_on_signal(int sig) {
  g_signal = sig;
  if (g_machine) g_machine->request_stop();
}

// The first output that could not be written. It ends the run: nothing more
// would reach it.
std::string g_write_failure;

// An empty text means no failure, so callers can pass the result of a check straight in. Later
// failures are dropped, and the first one becomes the final message.
void output_failed(const std::string& failure) {
  if (failure.empty() || !g_write_failure.empty()) return;
  g_write_failure = failure;
  if (g_machine) g_machine->request_stop();
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// An empty path gives a null File, meaning the option was not used. Opening empties an existing
// file, so the path must have been checked against the image before. A failure leaves through
// std::exit(), so the caller need not test for it.
File open_output(const std::string& path, const char* option) {
  if (path.empty()) return nullptr;
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    std::fprintf(stderr, "boardsim: %s %s: cannot open for writing: %s\n", option, path.c_str(),
                 std::strerror(errno));
    std::exit(exit_status::kUsage);
  }
  return f;
}

// The output option that names the image file itself, which opening it for
// writing would destroy; empty when there is none.
std::string output_naming_image(const Options& o) {
  // Device and inode are compared instead of the paths, so a link or another spelling of the same
  // path is found as well. An output that does not exist yet fails stat() and cannot be the image.
  struct stat image;
  if (::stat(o.image.c_str(), &image) != 0) return "";
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--led-log", &o.led_log}, {"--gpio-log", &o.gpio_log}, {"--display", &o.display},
      {"--profile", &o.profile}, {"--trace", &o.trace},       {"--save-state", &o.save_state},
      {"--record", &o.record},   {"--coverage", &o.coverage}};
  for (const auto& [option, path] : outputs) {
    struct stat output;
    if (!path->empty() && ::stat(path->c_str(), &output) == 0 && output.st_dev == image.st_dev &&
        output.st_ino == image.st_ino)
      return std::string(option) + " " + *path;
  }
  return "";
}

// Help and version text: a failed write is an output error, not a success.
int print_text(const char* text) {
  // Cleared so that an error left over from earlier is not given as the reason.
  errno = 0;
  // A text longer than stdio's buffer fails in fputs already, and only then is the reason known.
  const bool written = std::fputs(text, stdout) != EOF;
  const std::string failure =
      written ? write_failure(stdout, "standard output") : write_failure_text("standard output", errno);
  if (!failure.empty()) {
    std::fprintf(stderr, "boardsim: %s\n", failure.c_str());
    return exit_status::kOutputFailed;
  }
  return 0;
}

// The LED port drawn as a row of lamps on a terminal, redrawn at most 20
// times a second.
class LedView {
 public:
  void update(uint32_t value) {
    // Kept even when the drawing is skipped, so that finish() shows the last value written and not
    // the last one drawn.
    value_ = value;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    draw();
  }
  void finish() {
    draw();
    std::fputc('\n', stderr);
  }

 private:
  void draw() const {
    char row[33];
    // Bit 31 comes first, as in the hex number beside it: 0x80000001 gives a star, 30 dots and a
    // star. The carriage return below puts each new row over the old one.
    for (int bit = 31; bit >= 0; --bit) row[31 - bit] = (value_ >> bit) & 1 ? '*' : '.';
    row[32] = '\0';
    std::fprintf(stderr, "\rLED %s %08x", row, value_);
    std::fflush(stderr);
  }
  uint32_t value_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

void print_stats(const Machine& m, double host_seconds) {
  const CpuState& s = m.cpu();
  // The clock counts in microseconds, and the division turns them into seconds.
  const double virtual_seconds = static_cast<double>(m.clock().micros(s.cycles())) / 1e6;
  std::fprintf(stderr, "boardsim: instructions %" PRIu64 "\n", s.icount);
  std::fprintf(stderr, "boardsim: cycles %" PRIu64 "\n", s.cycles());
  std::fprintf(stderr, "boardsim: blocks translated %" PRIu64 "\n", m.blocks_translated());
  if (m.clock().real_time()) {
    std::fprintf(stderr, "boardsim: virtual time (real-time clock) %.6f s\n", virtual_seconds);
  } else {
    std::fprintf(stderr, "boardsim: virtual time %.6f s at %.3f MHz\n", virtual_seconds,
                 m.clock().hz() / 1e6);
  }
  std::fprintf(stderr, "boardsim: host time %.6f s\n", host_seconds);
  // Guards against dividing by zero when the run was too short to measure. 200,000,000
  // instructions in 4 seconds print as 50.0 million.
  const double rate = host_seconds > 0 ? static_cast<double>(s.icount) / host_seconds : 0;
  std::fprintf(stderr, "boardsim: %.1f million guest instructions per host second\n", rate / 1e6);
}

// The exit status for how the run ended, and the line that explains it ("" when the guest ended).
int report(const Machine& m, StopReason reason, std::string& message) {
  const CpuState& s = m.cpu();
  char text[512];
  // Formats into a fixed buffer, so a very long detail text is cut at 511 characters, and hands
  // back the status so that each case is a single return.
  auto say = [&](int status, const char* format, auto... args) {
    std::snprintf(text, sizeof text, format, args...);
    message = text;
    return status;
  };
  const int status = exit_status::of_stop(reason, s);
  switch (reason) {
    // The guest ended by itself, so message stays as the caller passed it in.
    case StopReason::Spin:
      return status;
    case StopReason::Limit:
      return say(status, "stopped at the limit of %" PRIu64 " instructions (pc 0x%08x)", s.icount, s.pc);
    case StopReason::InputExhausted:
      return say(status, "standard input is used up while the guest waits for a UART character (pc 0x%08x)",
                 s.pc);
    case StopReason::Runaway:
      return say(status, "guest stopped: %s", m.stop_detail().c_str());
    case StopReason::LoadDelayHazard:
      return say(status, "%s", m.stop_detail().c_str());
    case StopReason::Interrupted:
      // The status comes from the signal's number, which is known only in g_signal: SIGINT, number
      // 2, gives kSignalBase + 2.
      return say(exit_status::kSignalBase + static_cast<int>(g_signal), "stopped by signal %d at pc 0x%08x",
                 static_cast<int>(g_signal), s.pc);
    case StopReason::WaitingForInput:  // only with Uart::stop_when_waiting, which the panel resumes itself
      break;
    case StopReason::DebugTrap:  // only ever returned when GDB killed the program
      return say(status, "killed by the debugger at pc 0x%08x", s.pc);
  }
  return exit_status::kDiagnosed;
}

// What the options make of the ports: --led-log and --gpio-log (a line per
// write), --display, and --show-leds on a terminal, fed by the devices' hooks
// while the board runs. A write that fails ends the run (output_failed).
class PortOutputs {
 public:
  // Takes over the files but keeps only a reference to the options, which must outlive this
  // object. Each PortLog works on the raw file pointer of a File held here.
  PortOutputs(const Options& o, File led_log, File gpio_log, File display)
      : o_(o), led_log_(std::move(led_log)), gpio_log_(std::move(gpio_log)), display_(std::move(display)) {
    if (led_log_) led_lines_.emplace(led_log_.get());
    if (gpio_log_) gpio_lines_.emplace(gpio_log_.get());
  }
  // The hooks set by attach() hold the address of this object, so it must neither be copied nor go
  // away while the board runs.
  PortOutputs(const PortOutputs&) = delete;
  PortOutputs& operator=(const PortOutputs&) = delete;

  void attach(Devices& dev) {
    // A hook is set only where an output wants it. The log and the lamps share the one LED hook.
    if (led_lines_ || show_leds_) {
      dev.led.on_write = [this](uint32_t v) {
        if (led_lines_) write(*led_lines_, v, "--led-log ", o_.led_log);
        if (show_leds_) led_view_.update(v);
      };
    }
    if (gpio_lines_)
      dev.gpio.on_write = [this](uint32_t v) { write(*gpio_lines_, v, "--gpio-log ", o_.gpio_log); };
    if (display_) {
      dev.display.on_output = [this](std::string_view text) {
        // Catches a failure that shows at once. What stdio still holds in its buffer is checked in
        // finish().
        if (std::fwrite(text.data(), 1, text.size(), display_.get()) != text.size())
          output_failed(write_failure_text("--display " + o_.display, errno));
      };
    }
  }

  // After the run: everything written out, a failed write reported.
  void finish() {
    if (show_leds_) led_view_.finish();
    // Flushing comes before the tests of error(), so that they cover the lines still pending. When
    // several outputs failed, the order of the calls below decides which one is reported.
    if (led_lines_) led_lines_->flush();
    if (gpio_lines_) gpio_lines_->flush();
    if (led_lines_ && led_lines_->error())
      output_failed(write_failure_text("--led-log " + o_.led_log, led_lines_->error()));
    if (gpio_lines_ && gpio_lines_->error())
      output_failed(write_failure_text("--gpio-log " + o_.gpio_log, gpio_lines_->error()));
    output_failed(write_failure(display_.get(), "--display " + o_.display));
  }

 private:
  static void write(PortLog& log, uint32_t value, const char* option, const std::string& path) {
    log.write(value);
    // The error is looked at after every write, so a full disk stops the run early. Repeated
    // reports do no harm, as output_failed() keeps the first.
    if (log.error()) output_failed(write_failure_text(option + path, log.error()));
  }

  const Options& o_;
  // Declared before the logs that write to them, because members are destroyed in reverse order
  // and the files must be closed last.
  File led_log_, gpio_log_, display_;
  std::optional<PortLog> led_lines_, gpio_lines_;
  // Reads o_, which is declared earlier and therefore already set. The lamps go to standard error,
  // so that is the stream that has to be a terminal.
  const bool show_leds_ = o_.show_leds && isatty(STDERR_FILENO);
  LedView led_view_;
};

// Sets up everything that can fail before the guest runs, runs the board, and then closes the
// outputs while settling the exit status. The status may change several times on the way down: a
// failed output replaces the guest's own status, and a failed recording or a replay that differs
// replaces that in turn.
int run_main(int argc, char** argv) {
  const ParseResult parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "boardsim: %s (try 'boardsim --help')\n", parsed.error.c_str());
    return exit_status::kUsage;
  }
  const Options& o = parsed.options;
  if (o.help) return print_text(help_text());
  if (o.version) return print_text(version_text());
  std::string error;
  // The image is read apart from the machine's start, because the output check and the replay both
  // come in between and the replay needs the fingerprint.
  const std::optional<BoardImage> image = read_board_image(o.image, error);
  if (!image) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return exit_status::kUsage;
  }
  // Must stand before the first open_output(), which would already have emptied the image.
  if (const std::string output = output_naming_image(o); !output.empty()) {
    std::fprintf(stderr, "boardsim: %s: is the image; writing it would destroy it\n", output.c_str());
    return exit_status::kUsage;
  }
  File led_log = open_output(o.led_log, "--led-log");
  File gpio_log = open_output(o.gpio_log, "--gpio-log");
  File display = open_output(o.display, "--display");

  const uint64_t fingerprint = image->fingerprint;
  recording::Recording run_record;  // what --record writes, or what --replay plays
  MachineConfig config = o.machine;
  std::optional<uint64_t> max_instructions = o.max_instructions;
  if (!o.replay.empty()) {
    if (const std::string why = recording::read_recording(o.replay, fingerprint, run_record); !why.empty()) {
      std::fprintf(stderr, "boardsim: --replay %s: %s\n", o.replay.c_str(), why.c_str());
      return exit_status::kUsage;
    }
    // The recorded settings replace those of the command line, the instruction limit included, so
    // that the replay runs under the conditions of the recorded run.
    const recording::RunSettings& settings = run_record.settings;
    config.clock_hz = settings.clock_hz;
    config.real_time = settings.real_time;
    config.irq_device = settings.irq_device;
    config.strict_load_delay = settings.strict_load_delay;
    max_instructions = settings.max_instructions;
    // A run that was cut short is replayed only up to that point: with no recorded limit and a cut
    // at 12,345, the smaller of UINT64_MAX and 12,345 becomes the limit.
    if (run_record.end.cut)
      max_instructions = std::min(max_instructions.value_or(UINT64_MAX), run_record.end.icount);
  }
  if (!o.record.empty()) {
    // The returned File is closed again at once. Opening empties the file, which is why this
    // follows the reading of the replay.
    open_output(o.record, "--record");  // fails early, before the run
    run_record.image = fingerprint;
    run_record.settings = {config.clock_hz, config.real_time, config.irq_device, config.strict_load_delay,
                           o.max_instructions};
  }

  const std::unique_ptr<Machine> board = start_machine(config, *image, o.load_state, error);
  if (!board) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return exit_status::kUsage;
  }
  Machine& machine = *board;
  if (!o.load_state.empty()) apply_to_loaded_machine(machine, o);
  if (const std::string why = machine.host_code_warning(); !why.empty())
    std::fprintf(stderr, "boardsim: warning: %s\n", why.c_str());
  // Comes after start_machine() has read the old state, since opening empties the file and both
  // state options may name the same one.
  if (!o.save_state.empty()) open_output(o.save_state, "--save-state");  // fails early, before the run
  HostConsole console(STDIN_FILENO, STDOUT_FILENO, !o.raw_bytes && is_utf8_terminal(STDOUT_FILENO));
  // The handler refers to console, whose write_error() is already set when it is called.
  console.on_write_error(
      [&] { output_failed(write_failure_text("standard output", console.write_error())); });
  Devices& dev = machine.devices();
  dev.uart.attach(&console);
  // The UART is given the address of the recorder or player, so these live here for as long as the
  // run needs them and not inside the conditions below.
  std::optional<recording::Recorder> recorder;
  std::optional<recording::Player> player;
  if (!o.record.empty()) dev.uart.attach(&recorder.emplace(machine, &console, run_record));
  if (!o.replay.empty()) dev.uart.attach(&player.emplace(machine, &console, run_record));
  PortOutputs ports(o, std::move(led_log), std::move(gpio_log), std::move(display));
  ports.attach(dev);

  // The values are matched to the fields of ToolSettings by position, so a new field there has to
  // be added in the same place here. The two empty ones stand for the text format and the default
  // reverse settings, both adjusted below.
  debug::ToolSettings tool_settings{o.image,       o.gdb_port,     o.profile, o.trace,
                                    o.trace_range, o.trace_window, {},        {}};
  if (o.profile_callgrind) tool_settings.profile_format = debug::ProfileFormat::callgrind;
  tool_settings.reverse.enabled = o.reverse;
  if (o.reverse_budget) tool_settings.reverse.budget_bytes = static_cast<size_t>(*o.reverse_budget);
  if (o.reverse_interval) tool_settings.reverse.interval = *o.reverse_interval;
  debug::ToolRunner tools(machine, tool_settings);
  // Called even when no tool is wanted; it then opens nothing and succeeds.
  if (!tools.prepare()) {
    std::fprintf(stderr, "boardsim: %s\n", tools.error().c_str());
    return exit_status::kUsage;
  }

  std::optional<panel::Panel> front_panel;
  if (o.panel_port) {
    front_panel.emplace(machine, image->elf, &console,
                        panel::PanelConfig{*o.panel_port, o.panel_start, o.image});
    if (std::string error; !front_panel->open(error)) {
      std::fprintf(stderr, "boardsim: --panel: %s\n", error.c_str());
      return exit_status::kUsage;
    }
  }

  std::optional<coverage::CoverageRun> coverage;
  if (!o.coverage.empty()) {
    coverage.emplace(o.coverage, o.image, image->elf);
    // An output that cannot be prepared is reported here, before anything is attached to the
    // machine.
    if (!coverage->prepare()) {
      std::fprintf(stderr, "boardsim: %s\n", coverage->error().c_str());
      return exit_status::kUsage;
    }
    coverage->attach(machine);
  }

  // Set before the signal handlers are installed, so that the first signal already finds a machine
  // to stop.
  g_machine = &machine;
  // With the panel the keyboard is the page's, in a replay the recording's.
  TerminalSession terminal(front_panel || player ? -1 : STDIN_FILENO, stop_on_signal);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t limit = max_instructions.value_or(UINT64_MAX);
  // The panel takes precedence over the tools, and without either the machine runs at full speed.
  // The panel is given a way to ask whether a signal has come, while the other two learn of it
  // through the machine's stop request.
  StopReason reason = front_panel      ? front_panel->run(limit, [] { return g_signal != 0; })
                      : tools.active() ? tools.run(limit)
                                       : machine.run(limit);
  // The replay of a run stopped from outside stops where that run did, as it did.
  const bool replay_cut = player && run_record.end.cut && reason == StopReason::Limit &&
                          machine.cpu().icount == run_record.end.icount;
  if (replay_cut && run_record.end.signal) {
    // With the recorded signal in place, report() gives the same message and status as if the
    // signal had come now.
    g_signal = run_record.end.signal;
    reason = StopReason::Interrupted;
  }
  const auto started = front_panel ? front_panel->started_at() : start;  // not counting the wait for a page
  const double host_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  console.flush();
  // Only a saved state can be continued later, so only then does unread input matter to another
  // run.
  if (!o.save_state.empty()) console.return_unread_input();
  terminal.restore();
  // From here on output_failed() just notes a failure, as there is no run left to stop.
  g_machine = nullptr;
  ports.finish();
  output_failed(tools.write_error());
  if (coverage) output_failed(coverage->finish());
  // A program killed from GDB leaves no state file contents behind.
  if (!o.save_state.empty() && !tools.killed()) {
    if (const std::string why = save_state_file(machine, fingerprint, o.save_state); !why.empty())
      output_failed("--save-state " + o.save_state + ": " + why);
  }
  std::string message;
  // A first status is needed now, because the profile written below quotes it. If that writing
  // fails in turn, the status is corrected afterwards.
  int status = g_write_failure.empty() ? report(machine, reason, message) : exit_status::kOutputFailed;
  if (tools.active()) {
    tools.finish("exit status " + std::to_string(status));
    output_failed(tools.write_error());  // the profile is written last
  }
  if (!g_write_failure.empty()) {
    message = g_write_failure;
    status = exit_status::kOutputFailed;
  }
  // The recorded run was cut by an output failure and not by a signal. That failure need not
  // happen again here, so the status is taken from the recording.
  if (replay_cut && !run_record.end.signal) {
    status = run_record.end.status;
    message = "the recorded run stopped here: an output could not be written";
  }
  // Used both for the recording and for the comparison, so the two describe an ending in the same
  // way. An interrupted run with signal 0 is one that a failed output stopped, which is how a
  // replay tells the two kinds of cut apart.
  const recording::RunEnd end{machine.cpu().icount, machine.cpu().cycles(), status,
                              reason == StopReason::Interrupted, static_cast<int>(g_signal)};
  if (recorder) {
    run_record.end = end;
    // Written once the status above is settled. If this fails, only the status of this process
    // changes.
    if (const std::string why = recording::write_recording(run_record, o.record); !why.empty()) {
      message = "--record " + o.record + ": " + why;
      status = exit_status::kOutputFailed;
    }
  }
  if (player && !tools.active()) {  // under GDB the run is the debugger's
    // A replay that ends differently from its recording is an error, even when the guest itself
    // ended well.
    if (const std::string why = player->compare_end(end); !why.empty()) {
      message = "--replay " + o.replay + ": " + why;
      status = exit_status::kUsage;
    }
  }
  if (front_panel) {
    // Comes after the last change to status and message, so the page is told the same ending as
    // the terminal.
    front_panel->close("exit status " + std::to_string(status) + (message.empty() ? "" : ": " + message));
  }
  if (!message.empty()) std::fprintf(stderr, "boardsim: %s\n", message.c_str());
  if (o.stats) print_stats(machine, host_seconds);
  if (o.stats && !tools.history_summary().empty())
    std::fprintf(stderr, "boardsim: %s\n", tools.history_summary().c_str());
  return status;
}

}  // namespace
}  // namespace boardsim

int main(int argc, char** argv) {
  // start_machine() throws when the host cannot provide the board's RAM. The locals of run_main()
  // are already destroyed when the message is printed, so the terminal is back in its normal mode.
  try {
    return boardsim::run_main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("boardsim: cannot reserve host memory for the board's 1 GiB of RAM\n", stderr);
    return boardsim::exit_status::kUsage;
  }
}
