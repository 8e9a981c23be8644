#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "calibration.h"
#include "kernels.h"
#include "report.h"
#include "setup.h"
#include "workarea.h"

namespace {

std::string banner_for(std::vector<const char*> args) {
  args.insert(args.begin(), "flopbench");
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print_banner(out, input_flag(static_cast<int>(args.size()), argv.data()));
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(Report, BannerFlagLineFollowsTheFirstArgument) {
  const std::string with = "*** With run time input data ***";
  const std::string without = "***** No run time input data *****";
  const struct {
    std::vector<const char*> args;
    std::string line;
  } cases[] = {
      {{}, with},      {{"N"}, without}, {{"n"}, without}, {{"No"}, without},  {{"nein", "x"}, without},
      {{"yes"}, with}, {{"-n"}, with},   {{""}, with},     {{"x", "n"}, with},
  };
  for (const auto& c : cases) {
    const std::string expected = "Q.V.X.Z. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0\n\n" + c.line +
                                 "\n\n"
                                 "Compiler      GNU C/C++\n"
                                 "Optimisation     No optimisation\n\n"
                                 "Calculating outer loop overhead\n";
    EXPECT_EQ(banner_for(c.args), expected) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(Report, SummariesOfKnownRates) {
  for (int part = 0; part < 3; ++part) {
    for (int k = 1; k <= 24; ++k) {
      as2.rate[part][k] = 2.0;
      as2.spans[part][k] = span_table[part][k];
    }
  }
  as2.rate[0][5] = 8.0;
  as2.rate[0][9] = 1.0;
  as2.rate[0][12] = 1.0;
  const Summary s = part_summary(0);
  EXPECT_EQ(s.maximum, 8.0);
  EXPECT_EQ(s.minimum, 1.0);
  EXPECT_DOUBLE_EQ(s.average, (21 * 2.0 + 8.0 + 2.0) / 24);
  EXPECT_DOUBLE_EQ(s.harmonic, 24 / (21 / 2.0 + 1 / 8.0 + 2.0));
  EXPECT_DOUBLE_EQ(s.geometric, std::pow(2.0, (21 + 3 + 0) / 24.0));
  EXPECT_EQ(s.span, 471);
  EXPECT_EQ(part_summary(1).span, 90);
  EXPECT_EQ(part_summary(2).span, 19);

  as2.rate[1][3] = 4.0;  // weight 2
  const Summary all = overall_summary();
  EXPECT_EQ(all.maximum, 8.0);
  EXPECT_EQ(all.minimum, 1.0);
  // Weighted sums: part 1 52 (log2 24), part 2 50 (log2 25), part 3 48 (log2 24).
  EXPECT_DOUBLE_EQ(all.average, (52.0 + 2 * 50.0 + 48.0) / 96);
  EXPECT_DOUBLE_EQ(all.geometric, std::pow(2.0, (24 + 2 * 25 + 24) / 96.0));
  EXPECT_DOUBLE_EQ(all.harmonic, 96 / ((21 / 2.0 + 1 / 8.0 + 2.0) + 2 * (23 / 2.0 + 1 / 4.0) + 12.0));
  EXPECT_EQ(all.span, 167);
}

// The report reaches a pipe line by line: the shipped build cut off after one
// second of processor time (still measuring the loop overhead, which takes
// over five) has delivered every line it printed, up to a line end.
TEST(Report, ReachesAPipeLineByLine) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit one_second{1, 2};  // SIGXCPU after one second
    setrlimit(RLIMIT_CPU, &one_second);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    execl(FLOPBENCH_PATH, FLOPBENCH_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) out.append(buffer, static_cast<size_t>(got));
    else if (errno != EINTR) break;
  }
  close(ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXCPU) << "wait status " << wait_status;
  EXPECT_EQ(out.rfind("Q.V.X.Z. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0\n", 0), 0u) << out;
  EXPECT_NE(out.find("Calculating outer loop overhead\n      1000 times "), std::string::npos) << out;
  EXPECT_TRUE(!out.empty() && out.back() == '\n') << out;
}

// The whole report of the quick build, run once for all checks below.
struct QuickRun {
  std::vector<std::string> lines;
  int status = -1;
};

const QuickRun& quick_run() {
  static const QuickRun run = [] {
    QuickRun r;
    std::FILE* pipe = popen(FLOPBENCH_QUICK_PATH, "r");
    if (!pipe) return r;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    const int wait_status = pclose(pipe);
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    return r;
  }();
  return run;
}

// The quick build's calibration times (see the CMakeLists).
constexpr double target = FLOPBENCH_CALIBRATION_TARGET;
constexpr double replacement = FLOPBENCH_SHORT_TIME_REPLACEMENT;

// Printed with two decimals, a time may lie up to half a hundredth either side.
constexpr double half_hundredth = 0.005;
bool may_be_below(double printed, double bound) { return printed - half_hundredth < bound; }
bool may_be_above(double printed, double bound) { return printed + half_hundredth > bound; }
bool surely_below(double printed, double bound) { return printed + half_hundredth < bound; }

// The line printed by `format` from the fields matched by `pattern`, whose
// groups are the format's conversions in order (a number as wide as it
// needs: widths are minimums), or nullopt when the line is not of that form.
// A line that does not come back byte for byte from its own values is not of
// the form either.
template <typename... Fields>
std::optional<std::tuple<Fields...>> parse_printed(const std::string& line, const std::regex& pattern,
                                                   const char* format) {
  std::smatch m;
  if (!std::regex_match(line, m, pattern) || m.size() != sizeof...(Fields) + 1) return std::nullopt;
  std::tuple<Fields...> fields;
  std::size_t group = 1;
  std::apply(
      [&](auto&... field) {
        ((field = static_cast<std::remove_reference_t<decltype(field)>>(std::stod(m[group++]))), ...);
      },
      fields);
  char text[512];
  std::apply([&](auto... field) { std::snprintf(text, sizeof text, format, field...); }, fields);
  if (line != text) return std::nullopt;
  return fields;
}

// Numbers as printf writes them with %d, %f and %e.
const std::string integer = R"( *(-?\d+))";
const std::string fixed2 = R"( *(-?(?:\d+\.\d\d|inf|nan)))";
const std::string scientific = R"( *(-?(?:\d\.\d+e[-+]\d\d+|inf|nan)))";

struct Row {
  int k, passes, repeats, flops_count;
  double total, seconds, rate;
  int span;
  double checksum;
  int digits;
};

std::optional<Row> parse_row(const std::string& line) {
  static const std::regex pattern(integer + " " + integer + " x" + integer + " " + integer + " " +
                                  scientific + " " + fixed2 + fixed2 + " " + integer + " " + scientific +
                                  " " + integer);
  const auto fields = parse_printed<int, int, int, int, double, double, double, int, double, int>(
      line, pattern, "%2d %3d x%4d %2d %13.6e %5.2f%8.2f %4d %22.15e %2d");
  if (!fields) return std::nullopt;
  return std::make_from_tuple<Row>(*fields);
}

// A fast host widens the columns: repeats of five digits, rates of six.
TEST(ReportRow, IsParsedByItsFormatWhateverTheWidths) {
  const Row rows[] = {
      {1, 7, 103, 5, 1.0296e+06, 0.02, 51.48, 1001, 5.114652693224671e+04, 16},
      {3, 10, 10418, 2, 2.0836e+09, 5.01, 415.89, 1001, 1.234567890123456e+03, 15},
      {24, 32, 999999, 0, 6.4e+10, 0.4, 123456.78, 101, -1.5e+00, 16},
  };
  for (const Row& r : rows) {
    char line[256];
    std::snprintf(line, sizeof line, "%2d %3d x%4d %2d %13.6e %5.2f%8.2f %4d %22.15e %2d", r.k, r.passes,
                  r.repeats, r.flops_count, r.total, r.seconds, r.rate, r.span, r.checksum, r.digits);
    const auto parsed = parse_row(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->repeats, r.repeats) << line;
    EXPECT_EQ(parsed->seconds, r.seconds) << line;
    EXPECT_EQ(parsed->rate, r.rate) << line;
    EXPECT_EQ(parsed->checksum, r.checksum) << line;
  }
  // A field left out or a column out of its format is not a row.
  EXPECT_FALSE(parse_row(" 1   7 x 103  5  1.029600e+06  0.02   51.48 1001 16"));
  EXPECT_FALSE(parse_row(" 1   7 x 103  5  1.029600e+06 0.020   51.48 1001  5.114652693224671e+04 16"));
}

class QuickReport : public ::testing::Test {
 protected:
  const std::vector<std::string>& lines = quick_run().lines;
  size_t at = 0;

  const std::string& next() {
    static const std::string end_of_output = "<end of output>";
    return at < lines.size() ? lines[at++] : end_of_output;
  }
  void expect_line(const std::string& text) { EXPECT_EQ(next(), text) << "line " << at; }
  // Moves past the line `text`; false when there is none.
  bool skip_past(const std::string& text) {
    while (at < lines.size())
      if (lines[at++] == text) return true;
    return false;
  }
  // The overhead trials from here on: calls and seconds.
  std::vector<std::pair<int, double>> overhead_trials() {
    static const std::regex pattern(integer + " times" + fixed2 + " seconds");
    std::vector<std::pair<int, double>> trials;
    while (at < lines.size()) {
      const auto trial = parse_printed<int, double>(lines[at], pattern, "%10d times %6.2f seconds");
      if (!trial) break;
      trials.emplace_back(std::get<0>(*trial), std::get<1>(*trial));
      ++at;
    }
    return trials;
  }
  // The calibration trials from here on: multiplier and seconds.
  std::vector<std::pair<int, double>> calibration_trials() {
    static const std::regex pattern("Loop count" + integer + fixed2 + " seconds");
    std::vector<std::pair<int, double>> trials;
    while (at < lines.size()) {
      const auto trial = parse_printed<int, double>(lines[at], pattern, "Loop count %10d %5.2f seconds");
      if (!trial) break;
      trials.emplace_back(std::get<0>(*trial), std::get<1>(*trial));
      ++at;
    }
    return trials;
  }
  void expect_summary(int span) {
    for (const std::string name :
         {"Maximum   Rate", "Average   Rate", "Geometric Mean", "Harmonic  Mean", "Minimum   Rate"}) {
      const std::string lead = std::string(21, ' ') + name;
      const std::string& line = next();
      EXPECT_TRUE((parse_printed<double>(line, std::regex(lead + fixed2 + " "), (lead + "%8.2f ").c_str())))
          << line;
    }
    expect_line("");
    char text[64];
    std::snprintf(text, sizeof text, "                     Do Span   %4d", span);
    expect_line(text);
    expect_line("");
  }
};

// Each test runs the quick build once; the two are independent processes.
TEST_F(QuickReport, EndsWithStatusZeroAfterTheFullLayout) {
  EXPECT_EQ(quick_run().status, 0);
  expect_line("Q.V.X.Z. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0");
  expect_line("");
  expect_line("*** With run time input data ***");
  expect_line("");
  expect_line("Compiler      GNU C/C++");
  expect_line("Optimisation     No optimisation");
  expect_line("");
  expect_line("Calculating outer loop overhead");
  const auto trials = overhead_trials();
  EXPECT_GE(trials.size(), 1u);
  EXPECT_LE(trials.size(), 20u);
  EXPECT_TRUE((parse_printed<double>(next(), std::regex("Overhead for each loop" + scientific + " seconds"),
                                     "Overhead for each loop %12.4e seconds")));
  expect_line("");

  const int do_span[3] = {471, 90, 19};
  for (int part = 0; part < 3; ++part) {
    expect_line("Calibrating part " + std::to_string(part + 1) + " of 3");
    expect_line("");
    const auto calibrations = calibration_trials();
    EXPECT_GE(calibrations.size(), 1u);
    EXPECT_LE(calibrations.size(), 20u);
    expect_line("");
    char loops[64];
    std::snprintf(loops, sizeof loops, "Loops  200 x %2d x Passes", part_loop_factor[part]);
    expect_line(loops);
    expect_line("");
    expect_line("Kernel       Floating Pt ops");
    expect_line("No  Passes E No    Total      Secs.  MFLOPS Span     Checksums          OK");
    expect_line("------------ -- ------------- ----- ------- ---- ---------------------- --");
    for (int k = 1; k <= 24; ++k) {
      const std::string& line = next();
      const auto row = parse_row(line);
      ASSERT_TRUE(row) << line;
      EXPECT_EQ(row->k, k);
      EXPECT_EQ(row->passes, pass_table[part][k]);
      EXPECT_EQ(row->flops_count, static_cast<int>(flop_table[k]));
      EXPECT_EQ(row->span, span_table[part][k]);
    }
    expect_line("");
    expect_summary(do_span[part]);
  }
  expect_line("                Overall");
  expect_line("");
  expect_line("                Part 1 weight 1");
  expect_line("                Part 2 weight 2");
  expect_line("                Part 3 weight 1");
  expect_line("");
  expect_summary(167);
  EXPECT_EQ(at, lines.size());
}

// From 1000 calls, ten times as many after a trial under 0.1 s, else twice;
// every trial but the last stays within the target, and the last exceeds it
// (or is the twentieth). The overhead per call is the last trial's.
TEST_F(QuickReport, OverheadTrialsGrowByTheRule) {
  ASSERT_TRUE(skip_past("Calculating outer loop overhead"));
  const auto trials = overhead_trials();
  ASSERT_FALSE(trials.empty());
  EXPECT_EQ(trials[0].first, 1000);
  for (size_t i = 1; i < trials.size(); ++i) {
    const auto [calls, seconds] = trials[i - 1];
    const int growth = trials[i].first / calls;
    EXPECT_EQ(trials[i].first % calls, 0) << "trial " << i + 1;
    if (surely_below(seconds, 0.1)) EXPECT_EQ(growth, 10) << "after " << seconds << " s";
    else if (!may_be_below(seconds, 0.1)) EXPECT_EQ(growth, 2) << "after " << seconds << " s";
    else EXPECT_TRUE(growth == 2 || growth == 10) << "after " << seconds << " s";
    EXPECT_TRUE(may_be_below(seconds, target + 1e-12))
        << "trial " << i << " went on after " << seconds << " s";
  }
  EXPECT_TRUE(may_be_above(trials.back().second, target) || trials.size() == 20)
      << "stopped after " << trials.back().second << " s";

  double overhead = 0.0;
  ASSERT_EQ(std::sscanf(next().c_str(), "Overhead for each loop %le seconds", &overhead), 1);
  const double last_seconds = trials.back().second;
  EXPECT_LE(std::abs(overhead * trials.back().first - last_seconds), half_hundredth + 1e-3 * last_seconds);
}

// The multiplier starts at 2f and doubles before each trial, once more after
// a failed trial that took under a second; the repeats of each kernel come
// from its share of the last trial, and the total of each row is its repeats
// times the work of one pass.
TEST_F(QuickReport, CalibrationDoublesAndSizesTheRepeats) {
  for (int part = 0; part < 3; ++part) {
    const int factor = part_loop_factor[part];
    ASSERT_TRUE(skip_past("Calibrating part " + std::to_string(part + 1) + " of 3"));
    ASSERT_EQ(next(), "");
    const auto trials = calibration_trials();
    ASSERT_FALSE(trials.empty());
    EXPECT_EQ(trials[0].first, 4 * factor);
    for (size_t i = 1; i < trials.size(); ++i) {
      const auto [multiplier, seconds] = trials[i - 1];
      const int growth = trials[i].first / multiplier;
      if (surely_below(seconds, 1.0))
        EXPECT_EQ(growth, 4) << "part " << part + 1 << " after " << seconds << " s";
      else if (!may_be_below(seconds, 1.0))
        EXPECT_EQ(growth, 2) << "part " << part + 1 << " after " << seconds << " s";
      else EXPECT_TRUE(growth == 2 || growth == 4) << "part " << part + 1;
    }

    // A kernel took at most the whole last trial and, after the
    // replacement of short times, at least the replacement.
    const auto [multiplier, trial_seconds] = trials.back();
    const double scale = multiplier / (200.0 * factor);
    const double longest = std::max(trial_seconds + half_hundredth, replacement);
    const int fewest = static_cast<int>(target / longest * scale) + 1;
    const int most = static_cast<int>(target / replacement * scale) + 1;
    ASSERT_TRUE(skip_past("------------ -- ------------- ----- ------- ---- ---------------------- --"));
    for (int k = 1; k <= 24; ++k) {
      const auto row = parse_row(next());
      ASSERT_TRUE(row);
      EXPECT_GE(row->repeats, fewest) << "part " << part + 1 << " kernel " << k;
      EXPECT_LE(row->repeats, most) << "part " << part + 1 << " kernel " << k;
      if (k == 16) continue;  // credited from its counters (see below)
      const double loop = 200.0 * factor * pass_table[part][k];
      const double work = operation_count(k, span_table[part][k]) * loop * flop_table[k];
      EXPECT_NEAR(row->total, row->repeats * work, 1e-6 * row->repeats * work)
          << "part " << part + 1 << " kernel " << k;
    }
  }
}

TEST(Calibration, RepeatsAndOverheadGrowthFollowTheirRules) {
  const struct {
    double target, seconds;
    int multiplier, factor, repeats;
  } cases[] = {
      {5.0, 0.05, 800, 1, 401},  // 100 x 4, plus one
      {5.0, 0.07, 400, 2, 72},   // 71.43 x 1
      {5.0, 0.3, 300, 8, 4},     // 16.67 x 0.1875 = 3.125
      {5.0, 6.0, 200, 1, 1},     // longer than the target: one pass
      {0.02, 0.0015, 4, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calibrated_repeats(c.target, c.seconds, c.multiplier, c.factor), c.repeats)
        << c.seconds << " s at " << c.multiplier << ", factor " << c.factor;
  EXPECT_EQ(overhead_growth(0.0), 10);
  EXPECT_EQ(overhead_growth(0.0999), 10);
  EXPECT_EQ(overhead_growth(0.1), 2);
  EXPECT_EQ(overhead_growth(4.9), 2);
}

TEST_F(QuickReport, All72ChecksumsAgreeToFifteenDigits) {
  int rows = 0;
  int part = -1;
  for (const std::string& line : lines) {
    if (line.rfind("Loops  200 x", 0) == 0) ++part;
    const auto row = parse_row(line);
    if (!row) continue;
    ++rows;
    ASSERT_GE(part, 0) << "row before the first table: " << line;
    EXPECT_GE(row->digits, 15) << line;
    EXPECT_GE(agreeing_digits(expected_table[part][row->k], row->checksum), 15) << line;
    if (part == 0 && row->k == 16) {
      // 38 tests and 75 steps per execution, a loop of 25 · 200.
      EXPECT_DOUBLE_EQ(row->total, row->repeats * (10 * 38 + 2 * 75) * 5000.0) << line;
    }
  }
  EXPECT_EQ(rows, 72);
}

}  // namespace
