#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "report.h"
#include "setup.h"
#include "workarea.h"

namespace {

std::string banner_for(std::vector<const char*> args) {
    args.insert(args.begin(), "flopbench");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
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
        {{}, with},         {{"N"}, without},      {{"n"}, without},
        {{"No"}, without},  {{"nein", "x"}, without}, {{"yes"}, with},
        {{"-n"}, with},     {{""}, with},          {{"x", "n"}, with},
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

    as2.rate[1][3] = 4.0; // weight 2
    const Summary all = overall_summary();
    EXPECT_EQ(all.maximum, 8.0);
    EXPECT_EQ(all.minimum, 1.0);
    // Weighted sums: part 1 52 (log2 24), part 2 50 (log2 25), part 3 48 (log2 24).
    EXPECT_DOUBLE_EQ(all.average, (52.0 + 2 * 50.0 + 48.0) / 96);
    EXPECT_DOUBLE_EQ(all.geometric, std::pow(2.0, (24 + 2 * 25 + 24) / 96.0));
    EXPECT_DOUBLE_EQ(all.harmonic, 96 / ((21 / 2.0 + 1 / 8.0 + 2.0) + 2 * (23 / 2.0 + 1 / 4.0) + 12.0));
    EXPECT_EQ(all.span, 167);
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
        if (!pipe)
            return r;
        std::string text;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        const int wait_status = pclose(pipe);
        r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            r.lines.push_back(line);
        return r;
    }();
    return run;
}

const std::regex row_pattern(
    R"(([ \d]\d) ([ \d]{2}\d) x([ \d]{3}\d) ([ \d]\d) ([ \d.e+-]{13}) ([ \d.]{5})([ \d.-]{8}) )"
    R"(([ \d]{3}\d) ([ \d.e+-]{22}) ([ \d]\d))");

class QuickReport : public ::testing::Test {
protected:
    const std::vector<std::string>& lines = quick_run().lines;
    size_t at = 0;

    const std::string& next() {
        static const std::string end_of_output = "<end of output>";
        return at < lines.size() ? lines[at++] : end_of_output;
    }
    void expect_line(const std::string& text) { EXPECT_EQ(next(), text) << "line " << at; }
    // Counts the lines matching `pattern` from here on.
    int skip_matching(const std::regex& pattern) {
        int count = 0;
        while (at < lines.size() && std::regex_match(lines[at], pattern)) {
            ++at;
            ++count;
        }
        return count;
    }
    void expect_summary(int span) {
        const std::regex rate(R"( {21}(Maximum   Rate|Average   Rate|Geometric Mean|Harmonic  Mean|Minimum   Rate)[ \d]{4}\d\.\d\d )");
        for (const char* name : {"Maximum   Rate", "Average   Rate", "Geometric Mean", "Harmonic  Mean", "Minimum   Rate"}) {
            const std::string& line = next();
            EXPECT_TRUE(std::regex_match(line, rate) && line.find(name) == 21) << line;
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
    const int trials = skip_matching(std::regex(R"( *\d{4,} times [ \d]{2}\d\.\d\d seconds)"));
    EXPECT_GE(trials, 1);
    EXPECT_LE(trials, 20);
    EXPECT_TRUE(std::regex_match(next(), std::regex(R"(Overhead for each loop +\d\.\d{4}e[-+]\d\d seconds)")));
    expect_line("");

    const int do_span[3] = {471, 90, 19};
    for (int part = 0; part < 3; ++part) {
        expect_line("Calibrating part " + std::to_string(part + 1) + " of 3");
        expect_line("");
        const int calibrations = skip_matching(std::regex(R"(Loop count +\d+ [ \d]\d\.\d\d seconds)"));
        EXPECT_GE(calibrations, 1);
        EXPECT_LE(calibrations, 20);
        expect_line("");
        char loops[64];
        std::snprintf(loops, sizeof loops, "Loops  200 x %2d x Passes", part_loop_factor[part]);
        expect_line(loops);
        expect_line("");
        expect_line("Kernel       Floating Pt ops");
        expect_line("No  Passes E No    Total      Secs.  MFLOPS Span     Checksums          OK");
        expect_line("------------ -- ------------- ----- ------- ---- ---------------------- --");
        for (int k = 1; k <= 24; ++k) {
            std::smatch m;
            const std::string& row = next();
            ASSERT_TRUE(std::regex_match(row, m, row_pattern)) << row;
            EXPECT_EQ(std::stoi(m[1]), k);
            EXPECT_EQ(std::stoi(m[2]), pass_table[part][k]);
            EXPECT_EQ(std::stoi(m[8]), span_table[part][k]);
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

TEST_F(QuickReport, All72ChecksumsAgreeToFifteenDigits) {
    int rows = 0;
    int part = -1;
    for (const std::string& line : lines) {
        if (line.rfind("Loops  200 x", 0) == 0)
            ++part;
        std::smatch m;
        if (!std::regex_match(line, m, row_pattern))
            continue;
        ++rows;
        ASSERT_GE(part, 0) << "row before the first table: " << line;
        const int k = std::stoi(m[1]);
        const int digits = std::stoi(m[10]);
        EXPECT_GE(digits, 15) << line;
        EXPECT_GE(agreeing_digits(expected_table[part][k], std::stod(m[9])), 15) << line;
        if (part == 0 && k == 16) {
            // 38 tests and 75 steps per execution, a loop of 25 · 200.
            const double repeats = std::stoi(m[3]);
            EXPECT_DOUBLE_EQ(std::stod(m[5]), repeats * (10 * 38 + 2 * 75) * 5000.0) << line;
        }
    }
    EXPECT_EQ(rows, 72);
}

} // namespace
