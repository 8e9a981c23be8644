/*
 * Prints the benchmark report to a given stream and condenses the measured rates into summary
 * values. Rows and statistics are read straight from the tables in the global as2, so passes,
 * rates, spans and checksums must be stored there before a row or a summary is asked for. One
 * weighted routine serves both a single part and the three parts together, and its result is
 * printed in a separate step.
 */
#include "report.h"

#include <cmath>
#include <initializer_list>

#include "kernels.h"
#include "workarea.h"

namespace {
// print_overall_heading spells out these weights as fixed text, so a change here needs the same
// change there.
constexpr double part_weight[3] = {1.0, 2.0, 1.0};
}

// Only the first character counts: "No" gives false, while "-n", an empty argument or none at all
// gives true.
bool input_flag(int argc, char** argv) { return !(argc > 1 && (argv[1][0] == 'N' || argv[1][0] == 'n')); }

void print_banner(std::FILE* out, bool with_input) {
  std::fputs("Q.V.X.Z. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0\n\n", out);
  std::fputs(with_input ? "*** With run time input data ***\n\n" : "***** No run time input data *****\n\n",
             out);
  std::fprintf(out, "Compiler      %s\n", "GNU C/C++");
  std::fprintf(out, "Optimisation  %s\n\n", "   No optimisation");
  std::fputs("Calculating outer loop overhead\n", out);
}

void print_table_header(std::FILE* out, int loop_factor) {
  std::fprintf(out, "\nLoops  200 x %2d x Passes\n\n", loop_factor);
  std::fputs(
      "Kernel       Floating Pt ops\n"
      "No  Passes E No    Total      Secs.  MFLOPS Span     Checksums          OK\n"
      "------------ -- ------------- ----- ------- ---- ---------------------- --\n",
      out);
}

void print_row(std::FILE* out, int part, int k) {
  std::fprintf(out, "%2d %3d x%4d %2d %13.6e %5.2f%8.2f %4d %22.15e %2d\n", k, as2.passes[part][k],
               as2.repeats[part][k], as2.flops_count[k], as2.flops[part][k], as2.seconds[part][k],
               as2.rate[part][k], as2.spans[part][k], as2.checksum[part][k], as2.accuracy[part][k]);
}

namespace {

struct PartWeight {
  int part;
  double weight;
};

// Weighted statistics of the rates of the given parts. Maximum and minimum
// start from 0 and from the first part's kernel 1; the span is a running sum
// truncated at every step.
Summary weighted_summary(std::initializer_list<PartWeight> parts) {
  // The list must not be empty, as its first element is read here.
  Summary s{0.0, 0.0, 0.0, 0.0, as2.rate[parts.begin()->part][1], 0};
  double total_weight = 0.0;
  for (const PartWeight& p : parts) total_weight += p.weight;
  // One part of weight 1 has 24 terms, the three parts together 24 · (1 + 2 + 1) = 96.
  const double terms = kernel_count * total_weight;
  double sum = 0.0, inverse_sum = 0.0, log_sum = 0.0;
  int span_sum = 0;
  for (const auto& [part, w] : parts) {
    for (int k = 1; k <= kernel_count; ++k) {
      const double x = as2.rate[part][k];
      if (x > s.maximum) s.maximum = x;
      if (x < s.minimum) s.minimum = x;
      sum += w * x;
      // A rate of 0 makes this sum infinite and the logarithm below minus infinity, so the
      // harmonic and geometric means both come out as 0.
      inverse_sum += w / x;
      log_sum += w * std::log(x);
      span_sum = static_cast<int>(span_sum + as2.spans[part][k] * w);
    }
  }
  s.average = sum / terms;
  s.harmonic = terms / inverse_sum;
  s.geometric = std::exp(log_sum / terms);
  // With the spans of span_table, part 0 adds up to 11313 and 11313 / 24 = 471.4 becomes 471;
  // overall (11313 + 2 · 2169 + 460) / 96 = 167.8 becomes 167.
  s.span = static_cast<int>(span_sum / terms);
  return s;
}

}  // namespace

Summary part_summary(int part) { return weighted_summary({{part, 1.0}}); }

Summary overall_summary() {
  return weighted_summary({{0, part_weight[0]}, {1, part_weight[1]}, {2, part_weight[2]}});
}

void print_summary(std::FILE* out, const Summary& s) {
  std::fprintf(out, "                     Maximum   Rate%8.2f \n", s.maximum);
  std::fprintf(out, "                     Average   Rate%8.2f \n", s.average);
  std::fprintf(out, "                     Geometric Mean%8.2f \n", s.geometric);
  std::fprintf(out, "                     Harmonic  Mean%8.2f \n", s.harmonic);
  std::fprintf(out, "                     Minimum   Rate%8.2f \n\n", s.minimum);
  std::fprintf(out, "                     Do Span   %4d\n\n", s.span);
}

void print_overall_heading(std::FILE* out) {
  std::fputs(
      "                Overall\n\n"
      "                Part 1 weight 1\n"
      "                Part 2 weight 2\n"
      "                Part 3 weight 1\n\n",
      out);
}
