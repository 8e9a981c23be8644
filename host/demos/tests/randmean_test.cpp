/*
 * Runs the program as a child process and checks its first lines as text: the draw counts, the six
 * decimals and the range of the mean.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "program_output.h"

TEST(Randmean, PrintsTheMeanEveryMillionDraws) {
  const auto lines = program_lines(RANDMEAN_BINARY, 2);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex format(R"((\d+) = (-?\d+\.\d{6}))");
  const char* counts[] = {"1000000", "2000000"};
  for (int k = 0; k < 2; ++k) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[k], match, format)) << lines[k];
    EXPECT_EQ(match[1], counts[k]);
    const double mean = std::atof(match[2].str().c_str());
    EXPECT_GE(mean, -1.0);
    EXPECT_LE(mean, 1.0);
  }
}

// Holds because rand, left unseeded, starts from the same state in each run.
TEST(Randmean, TwoRunsPrintTheSameLines) {
  EXPECT_EQ(program_lines(RANDMEAN_BINARY, 3), program_lines(RANDMEAN_BINARY, 3));
}
