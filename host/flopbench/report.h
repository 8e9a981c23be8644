// Text of the benchmark report: banner, table rows and the summary rates.
#pragma once

#include <cstdio>

// False when the first argument starts with "N" or "n".
bool input_flag(int argc, char** argv);

void print_banner(std::FILE* out, bool with_input);
void print_table_header(std::FILE* out, int loop_factor);
void print_row(std::FILE* out, int part, int k);

struct Summary {
  double maximum;
  double average;
  double geometric;
  double harmonic;
  double minimum;
  int span;
};

// Rates of one part's 24 kernels.
Summary part_summary(int part);
// All 72 rates, the parts weighted 1, 2, 1.
Summary overall_summary();

void print_summary(std::FILE* out, const Summary& summary);
void print_overall_heading(std::FILE* out);
