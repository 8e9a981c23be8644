/*
 * Turns the command line into an Options value plus an error string, and builds the help and
 * version texts. parse_options walks the arguments once, while the small parsers above it convert
 * numbers and report failure by returning false, leaving the wording of the message to their
 * caller. The first bad argument ends the walk. Whether the options fit together is judged only
 * after the last argument, so they may come in any order.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace boardsim {
namespace {

// Accepts text only if strtoull consumes all of it. Base 0 lets the prefix choose the base: "0x10"
// is 16, "010" is 8 and "10" is ten. value may be overwritten even when the result is false, so
// callers pass a scratch variable and store it only on success.
bool parse_count(const std::string& text, uint64_t& value) {
  // strtoull accepts a minus sign and wraps the result, so "-1" would otherwise become the largest
  // 64-bit number. It also reports no error for empty text.
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno to ERANGE on overflow but never clears it on success, so an old error left
  // here would make a good number fail.
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

bool parse_mhz(const std::string& text, uint32_t& hz) {
  char* end = nullptr;
  const double mhz = std::strtod(text.c_str(), &end);
  // The range test is written as a negation so that NaN, which strtod accepts as "nan", fails it
  // too: every comparison with NaN is false. The upper limit gives 4,000,000,000 Hz, which still
  // fits the 32 bits of hz.
  if (text.empty() || *end != '\0' || !(mhz >= 0.001 && mhz <= 4000)) return false;
  // Rounding rather than truncating keeps a product that lands just below a whole number of hertz
  // from losing one. hz is written only here, so a rejected value leaves the caller's setting as
  // it was.
  hz = static_cast<uint32_t>(std::lround(mhz * 1e6));
  return true;
}

// A size in bytes: a whole number of MiB, or with a K, M or G suffix.
bool parse_size(std::string text, std::optional<uint64_t>& bytes) {
  // The shift stands for the unit: 10 for K, 20 for M and 30 for G. Starting at 20 makes a bare
  // number mean MiB, so "256" and "256M" both give 268435456 bytes.
  unsigned shift = 20;
  if (!text.empty()) {
    const char suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (suffix == 'K' || suffix == 'M' || suffix == 'G') {
      shift = suffix == 'K' ? 10 : suffix == 'M' ? 20 : 30;
      // The suffix has to go because parse_count rejects trailing characters. text is a by-value
      // copy, so the caller can still quote the full value in its error message. A lone "K" leaves
      // empty text, which parse_count refuses.
      text.pop_back();
    }
  }
  uint64_t n = 0;
  // The limit of 1 TiB is scaled down to the unit and checked before shifting, so the shift below
  // cannot overflow. The shifts group from the left: for G the limit is 2^40 >> 30 = 1024, for K
  // it is 2^30.
  if (!parse_count(text, n) || n > (uint64_t{1} << 40 >> shift)) return false;
  n <<= shift;
  // The lower bound of 64 KiB is checked in bytes, after scaling: "63K" fails, "64K" passes, and
  // zero fails with any suffix.
  if (n < (uint64_t{64} << 10)) return false;
  bytes = n;
  return true;
}

}  // namespace

// The returned pointer stays valid until the program's static objects are destroyed, because the
// text lives in a function-local static that is built on the first call and reused afterwards.
const char* help_text() {
  // This is a printf format, not finished text: a literal percent sign must be written twice, and
  // each %d needs its argument in the same order in the snprintf call below. The statuses 124 and
  // 126 in the option list are typed out and do not follow the constants.
  static constexpr char kText[] = R"(Usage: boardsim [options] IMAGE.elf

Runs a board image (32-bit little-endian MIPS-I ELF executable linked for RAM
at 0x40000000) on the simulated board. The UART is standard output and
standard input, byte for byte (on a UTF-8 terminal the board's Latin-1 bytes
are shown as characters, see --raw-bytes); a terminal on standard input is put
in raw mode for the run (Ctrl-C still stops the simulator).

Options:
  --max-instructions N  stop after N guest instructions (exit status 124)
  --led-log FILE        write one line per LED-port write: the port's 32-bit
                        value after the write as 8 lower-case hex digits
  --gpio-log FILE       the same for the GPIO port
  --display FILE        write what the character display shows to FILE; a
                        clear-line command appears as CR ESC [ 2 K
  --show-leds           show the LED port live on standard error (a terminal)
  --raw-bytes           send the UART's bytes to a terminal unchanged; by
                        default a terminal with a UTF-8 locale shows the
                        board's ISO-8859-1 bytes 0x80-0xff as their characters
                        (pipes and files always get the bytes unchanged)
  --stats               print instructions, cycles, blocks translated to host
                        code, virtual time, host time and guest instructions
                        per host second on standard error
  --irq-device          enable the simulator-only interrupt test device (not
                        part of the board): one word at 0xa0100000; writing it
                        sets hardware interrupt lines 2-7 from bits 2-7 (Cause
                        bits 10-15), held until written again; reading returns
                        the lines
  --real-time           the timer follows the host's clock instead of the
                        virtual clock
  --clock-mhz F         virtual clock frequency in MHz (default 25): one cycle
                        per instruction, 11 more for mult/multu, 34 more for
                        div/divu
  --strict-load-delay   stop (exit status 126) at an instruction that uses a
                        register loaded by the instruction just before it
  --save-state FILE     write the whole machine to FILE when the run ends
                        (also at the --max-instructions limit and on Ctrl-C)
  --load-state FILE     resume the machine saved in FILE instead of starting
                        IMAGE afresh; IMAGE must be the image the saved run
                        started from. Counts, the --max-instructions limit,
                        the clock and the interrupt test device continue from
                        the saved run; --clock-mhz, --real-time and
                        --irq-device given with it change the loaded machine,
                        its timer reading going on from where it was
  --record FILE         record the run to FILE: the image's identity, the
                        options that change behaviour, every UART input byte
                        with the instruction it arrived at, the clock readings
                        under --real-time, and how the run ended
  --replay FILE         replay the run recorded in FILE on IMAGE, the image it
                        was recorded from: the same output, exit status and
                        counts, with no input from the terminal; with --gdb,
                        debug the recorded run, reverse execution included
  --coverage FILE       write the run's source-line, function and branch
                        coverage to FILE when it ends, however it ends, as an
                        lcov tracefile (for genhtml, lcov -a, lcov --summary);
                        the image needs its debug information (-g)
  --no-host-code        interpret every instruction instead of translating
                        blocks to host code (same results, slower)
  --gdb PORT            wait before the first instruction for GDB to connect
                        on 127.0.0.1:PORT (0: any free port, printed on
                        standard error), then run under its control
  --no-reverse          under --gdb, no reverse execution (no checkpoints and
                        no record of input: GDB's reverse-stepi and
                        reverse-continue are then refused)
  --reverse-budget SIZE host memory for the recorded history under --gdb, in
                        MiB or with a suffix K, M or G (default 256 MiB); the
                        oldest checkpoints are dropped to stay within it
  --reverse-interval N  under --gdb, instructions between checkpoints (default
                        10000000): fewer make reverse steps faster and take
                        more memory
  --profile FILE        write a profile to FILE at the end of the run; as
                        text, a flat profile per function (instructions,
                        cycles, calls, share) and the hottest basic blocks
  --profile-format F    the format of the --profile file: text (the default)
                        or callgrind (for callgrind_annotate and KCachegrind:
                        instructions and cycles per function, source line
                        and instruction, and the call graph with inclusive
                        costs)
  --trace FILE          write one line per executed instruction to FILE:
                        instruction number, address, function+offset,
                        disassembly and the registers it wrote
  --trace-range R       trace only instructions at addresses in R: LO:HI (hex,
                        HI excluded) or the name of a function
  --trace-window W      trace only instructions FIRST to FIRST+COUNT-1 of the
                        run, W = FIRST:COUNT (counting from 0)
  --panel PORT          serve the board's front panel (LEDs, GPIO, display,
                        UART terminal, pause/step/reset) on 127.0.0.1:PORT
                        (0: any free port); the address with its access token
                        is printed on standard error and the board starts when
                        the page connects. UART output is copied to standard
                        output; the keyboard input comes from the page
  --panel-start         with --panel: start the board at once
  -h, --help            show this help and exit
  --version             show the version and exit

Exit status:
  0-255  the guest ended by jumping to itself: its register a0 & 0xff
  %d    an output (standard output, --led-log, --gpio-log, --display,
         --trace, --profile, --save-state, --coverage) could not be written, for
         example on a full disk
  %d    standard input was used up while the guest waited for a UART byte
  %d    the --max-instructions limit was reached
  %d    usage error, or the image or a saved state could not be loaded
  %d    the guest was stopped: runaway nested exceptions, or a load-delay
         hazard under --strict-load-delay
  %d+n  stopped by signal n (Ctrl-C: %d); %d when GDB killed the program
)";
  static const std::string text = [] {
    using namespace exit_status;
    // The 64 spare bytes are for numbers longer than the two characters of the %d they replace.
    // There are eight of them, and a three-digit status adds one character each.
    char buffer[sizeof kText + 64];
    std::snprintf(buffer, sizeof buffer, kText, kOutputFailed, kInputExhausted, kLimit, kUsage, kDiagnosed,
                  kSignalBase, kSignalBase + SIGINT, kKilledByDebugger);
    return std::string(buffer);
  }();
  return text.c_str();
}

// The adjacent literals are joined at compile time, so MIPSBOARD_VERSION must expand to a string
// literal.
const char* version_text() { return "boardsim (mipsboard) " MIPSBOARD_VERSION "\n"; }

namespace {

// Options given together that do not go together: why, or "".
std::string combination_error(const Options& o) {
  // The checks run in order and the first match supplies the only message. Asking for help or the
  // version lifts just the need for an image; the remaining checks still apply.
  if (!o.help && !o.version && o.image.empty()) return "no image given";
  // Ports are tested for presence, not value, because gdb_port is an optional: --gdb 0 asks for
  // any free port and still counts as given. File options count as given when their string is not
  // empty.
  if (o.gdb_port && (!o.profile.empty() || !o.trace.empty()))
    return "--gdb cannot be combined with --profile or --trace";
  // reverse is true by default, so finding it false means --no-reverse was named, and no separate
  // flag is needed.
  if (!o.gdb_port && (!o.reverse || o.reverse_budget || o.reverse_interval))
    return "--no-reverse, --reverse-budget and --reverse-interval need --gdb";
  if (o.trace.empty() && (!o.trace_range.empty() || !o.trace_window.empty()))
    return "--trace-range and --trace-window need --trace";
  // Tests the flag rather than the format, since --profile-format text leaves profile_callgrind at
  // its default and would go unnoticed.
  if (o.profile.empty() && o.profile_format_given) return "--profile-format needs --profile";
  // Only reverse execution conflicts with coverage, so --gdb with --no-reverse passes.
  if (!o.coverage.empty() && o.gdb_port && o.reverse)
    return "--coverage under --gdb needs --no-reverse (going back would count code twice)";
  if (o.panel_start && !o.panel_port) return "--panel-start needs --panel";
  if (o.panel_port && (o.gdb_port || !o.profile.empty() || !o.trace.empty()))
    return "--panel cannot be combined with --gdb, --profile or --trace";
  if (!o.record.empty() && !o.replay.empty()) return "--record and --replay cannot be combined";
  if ((!o.record.empty() || !o.replay.empty()) && (o.panel_port || !o.load_state.empty()))
    return "--record and --replay cannot be combined with --panel or --load-state";
  if (!o.record.empty() && o.gdb_port)
    return "--record cannot be combined with --gdb (GDB's changes would not be in the recording); "
           "debug the recorded run with --replay FILE --gdb PORT";
  // behaviour_given records that such an option was named, whatever its value, so even --clock-mhz
  // 25, the default, is refused with --replay.
  if (!o.replay.empty() && o.behaviour_given)
    return "--replay takes --max-instructions, --clock-mhz, --real-time, --irq-device and "
           "--strict-load-delay from the recording";
  return "";
}

}  // namespace

// On failure error is set and options holds whatever was read up to that point, so a caller must
// look at error first. When an option that takes a value is repeated, the last one wins.
ParseResult parse_options(int argc, char** argv) {
  ParseResult r;
  Options& o = r.options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first '=' only, so "--trace=a=b" gives the value "a=b". Arguments that do
      // not begin with "--" are never split, which keeps an image name containing '=' whole.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    // Yields the text after '=' or else consumes the next argument by advancing the loop's own
    // index. That argument is taken even if it starts with a dash, so "--trace --stats" traces to
    // a file named "--stats". Call it at most once per option, and return r when it gives false,
    // as error is then already set.
    auto need_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) {
        r.error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto no_value = [&]() -> bool {
      if (has_value) r.error = "option " + arg + " takes no value";
      return !has_value;
    };

    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      if (!no_value()) return r;
      o.version = true;
    } else if (arg == "--max-instructions") {
      uint64_t n = 0;
      if (!need_value()) return r;
      if (!parse_count(value, n)) {
        r.error = "--max-instructions needs a non-negative whole number, not '" + value + "'";
        return r;
      }
      // The optional keeps a limit of 0 distinct from no limit at all.
      o.max_instructions = n;
      o.behaviour_given = true;
    } else if (arg == "--gdb") {
      uint64_t port = 0;
      if (!need_value()) return r;
      // The range is checked on the 64-bit number before narrowing; a cast alone would turn 65536
      // into port 0, which means any free port.
      if (!parse_count(value, port) || port > 65535) {
        r.error = "--gdb needs a TCP port number (0 to 65535), not '" + value + "'";
        return r;
      }
      o.gdb_port = static_cast<uint16_t>(port);
    } else if (arg == "--panel") {
      uint64_t port = 0;
      if (!need_value()) return r;
      if (!parse_count(value, port) || port > 65535) {
        r.error = "--panel needs a TCP port number (0 to 65535), not '" + value + "'";
        return r;
      }
      o.panel_port = static_cast<uint16_t>(port);
    } else if (arg == "--panel-start") {
      if (!no_value()) return r;
      o.panel_start = true;
    } else if (arg == "--reverse-budget") {
      if (!need_value()) return r;
      if (!parse_size(value, o.reverse_budget)) {
        r.error = "--reverse-budget needs a size in MiB, or with a suffix K, M or G (64K to 1024G), not '" +
                  value + "'";
        return r;
      }
    } else if (arg == "--reverse-interval") {
      uint64_t n = 0;
      if (!need_value()) return r;
      if (!parse_count(value, n) || n < 1000) {
        r.error = "--reverse-interval needs a number of instructions (at least 1000), not '" + value + "'";
        return r;
      }
      o.reverse_interval = n;
    } else if (arg == "--no-reverse") {
      if (!no_value()) return r;
      o.reverse = false;
    } else if (arg == "--profile" || arg == "--trace" || arg == "--trace-range" || arg == "--trace-window") {
      // The conditional expression below yields the chosen string itself, so one assignment serves
      // all four options. Its last arm takes whatever is left, so a name added to this condition
      // needs an arm of its own.
      if (!need_value()) return r;
      (arg == "--profile"       ? o.profile
       : arg == "--trace"       ? o.trace
       : arg == "--trace-range" ? o.trace_range
                                : o.trace_window) = value;
    } else if (arg == "--save-state" || arg == "--load-state" || arg == "--coverage") {
      if (!need_value()) return r;
      (arg == "--save-state" ? o.save_state : arg == "--load-state" ? o.load_state : o.coverage) = value;
    } else if (arg == "--record" || arg == "--replay") {
      if (!need_value()) return r;
      (arg == "--record" ? o.record : o.replay) = value;
    } else if (arg == "--profile-format") {
      if (!need_value()) return r;
      if (value != "text" && value != "callgrind") {
        r.error = "--profile-format needs 'text' or 'callgrind', not '" + value + "'";
        return r;
      }
      o.profile_callgrind = value == "callgrind";
      o.profile_format_given = true;
    } else if (arg == "--led-log" || arg == "--gpio-log" || arg == "--display") {
      if (!need_value()) return r;
      (arg == "--led-log" ? o.led_log : arg == "--gpio-log" ? o.gpio_log : o.display) = value;
    } else if (arg == "--clock-mhz") {
      if (!need_value()) return r;
      if (!parse_mhz(value, o.machine.clock_hz)) {
        r.error = "--clock-mhz needs a frequency in MHz (0.001 to 4000), not '" + value + "'";
        return r;
      }
      o.behaviour_given = true;
      o.clock_mhz_given = true;
    } else if (arg == "--show-leds" || arg == "--stats" || arg == "--irq-device" || arg == "--real-time" ||
               arg == "--strict-load-delay" || arg == "--no-host-code" || arg == "--raw-bytes") {
      if (!no_value()) return r;
      if (arg == "--raw-bytes") o.raw_bytes = true;
      if (arg == "--show-leds") o.show_leds = true;
      if (arg == "--stats") o.stats = true;
      if (arg == "--irq-device") o.machine.irq_device = true;
      if (arg == "--real-time") o.machine.real_time = true;
      if (arg == "--strict-load-delay") o.machine.strict_load_delay = true;
      // --no-host-code is left out on purpose: it gives the same results, so a replay may use it.
      // An option added here that changes what the guest sees belongs in this test.
      if (arg == "--irq-device" || arg == "--real-time" || arg == "--strict-load-delay")
        o.behaviour_given = true;
      if (arg == "--no-host-code") o.machine.host_code = false;
    } else if (arg == "--") {
      // After "--" the next argument is the image even if it starts with a dash. Advancing i onto
      // it makes the test below look at the argument after it; if an image was already given, i
      // stays put and anything that follows is an error.
      if (i + 1 < argc && o.image.empty()) o.image = argv[++i];
      if (i + 1 < argc) {
        r.error = std::string("unexpected argument '") + argv[i + 1] + "'";
        return r;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      r.error = "unknown option '" + arg + "'";
      return r;
    } else if (o.image.empty()) {
      o.image = arg;
    } else {
      r.error = "only one image may be given ('" + o.image + "' and '" + arg + "')";
      return r;
    }
  }
  // Every error inside the loop has already returned, so this assignment cannot overwrite an
  // earlier message.
  r.error = combination_error(o);
  return r;
}

}  // namespace boardsim
