/*
 * Times 24 numeric kernels in several parts and prints their rates, keeping all progress in the
 * shared as2 record. kernels() runs each body and hands control to endloop after every execution;
 * endloop lets as2.iteration reach as2.loop only after the last pass, and finish_kernel then turns
 * the elapsed time into seconds and a rate. The call overhead has to be measured first, since
 * finish_kernel subtracts it, and each part is calibrated before its printed run.
 */
#include "driver.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "calibration.h"
#include "kernels.h"
#include "report.h"
#include "setup.h"
#include "timer.h"
#include "workarea.h"

// The quick test build overrides these three to make the report take seconds.
#ifndef FLOPBENCH_CALIBRATION_TARGET
#define FLOPBENCH_CALIBRATION_TARGET 5.0
#endif
#ifndef FLOPBENCH_MINIMUM_CALIBRATION_TIME
#define FLOPBENCH_MINIMUM_CALIBRATION_TIME 0.07
#endif
#ifndef FLOPBENCH_SHORT_TIME_REPLACEMENT
#define FLOPBENCH_SHORT_TIME_REPLACEMENT 0.05
#endif

namespace {

constexpr double calibration_target = FLOPBENCH_CALIBRATION_TARGET;
constexpr double minimum_calibration_time = FLOPBENCH_MINIMUM_CALIBRATION_TIME;
constexpr double short_time_replacement = FLOPBENCH_SHORT_TIME_REPLACEMENT;
// Trials count up from here to 0, which caps them at 20; finish_kernel prints rows only for a
// positive value, so trials stay silent.
constexpr int countdown = -20;

double pass_work(int k) {
  if (k == 16) return 10.0 * as2.search_tests + 2.0 * as2.search_steps;
  return static_cast<double>(operation_count(k, as2.span)) * as2.loop * as2.flops_per_iteration;
}

void finish_kernel(int k) {
  const int p = as2.part;
  double work = NAN;
  if (k != 0) {
    take_checksum(k);
    work = pass_work(k);
  }
  as2.end_time = what_time();
  // endloop runs once per execution, so its total cost is loop x repeats calls. The product is
  // formed in double because it can exceed an int.
  const double calls = static_cast<double>(as2.loop) * as2.repeats[p][k];
  as2.seconds[p][k] = as2.end_time - as2.start_time - calls * as2.overhead;
  as2.flops[p][k] = as2.repeats[p][k] * work;
  as2.rate[p][k] = as2.flops[p][k] / 1000000 / as2.seconds[p][k];
  if (as2.report > 0) {
    check(k);
    print_row(stdout, p, k);
  }
}

// Times growing numbers of endloop(0) calls until one trial lasts longer
// than the calibration target, then keeps the cost of one call.
void measure_overhead() {
  as2.report = countdown;
  as2.repeats[0][0] = 1;
  as2.loop = 1000;
  as2.part = 0;
  double d = 0.0;
  for (;;) {
    const double t0 = what_time();
    ++as2.report;
    as2.iteration = 0;
    as2.pass = 0;
    do endloop(0);
    while (as2.iteration < as2.loop);
    d = what_time() - t0;
    as2.overhead = d;
    std::printf("%10d times %6.2f seconds\n", as2.loop, d);
    if (d > calibration_target) as2.report = 0;
    if (as2.report >= 0) break;
    const int growth = overhead_growth(d);
    // A larger count would not fit the loop counter: measure with this one.
    if (as2.loop > INT_MAX / growth) break;
    as2.loop *= growth;
  }
  // Both ways out of the loop leave as2.loop as it was for the trial that gave d, so the quotient
  // is seconds per call.
  as2.overhead = d / as2.loop;
  std::printf("Overhead for each loop %12.4e seconds\n\n", as2.overhead);
}

// Doubles the multiplier until every kernel runs for the minimum time, then
// sizes each kernel's repeats for the calibration target.
void calibrate(int part, int factor) {
  as2.report = countdown;
  as2.multiplier = 2 * factor;
  for (int k = 1; k <= kernel_count; ++k) as2.repeats[part][k] = 1;
  std::printf("Calibrating part %d of 3\n\n", part + 1);
  do {
    ++as2.report;
    as2.multiplier *= 2;
    as2.pass = 0;
    for (int k = 1; k <= kernel_count; ++k) as2.seconds[part][k] = 0.0;
    const double t0 = what_time();
    kernels();
    const double d = what_time() - t0;
    bool too_short = false;
    for (int k = 1; k <= kernel_count; ++k) {
      if (as2.seconds[part][k] < minimum_calibration_time) {
        too_short = true;
        // Subtracting the overhead can leave a very short run at zero or below; this positive
        // value keeps the division in calibrated_repeats meaningful if the countdown runs out.
        as2.seconds[part][k] = short_time_replacement;
      }
    }
    std::printf("Loop count %10d %5.2f seconds\n", as2.multiplier, d);
    if (!too_short) as2.report = 0;
    else if (d < 1.0) as2.multiplier *= 2;
  } while (as2.report < 0);

  for (int k = 1; k <= kernel_count; ++k) {
    // With a target of 5 s, 0.5 s measured, multiplier 64 and factor 1 this is 10 x 0.32 = 3.2,
    // cut to 3, plus 1: 4 passes.
    as2.repeats[part][k] =
        calibrated_repeats(calibration_target, as2.seconds[part][k], as2.multiplier, factor);
    as2.seconds[part][k] = 0.0;
  }
}

void run_part(int part) {
  const int factor = part_loop_factor[part];
  as2.part = part;
  calibrate(part, factor);
  as2.multiplier = 200 * factor;
  print_table_header(stdout, factor);
  as2.report = 1;
  as2.pass = 0;
  kernels();
  std::putchar('\n');
  print_summary(stdout, part_summary(part));
}

}  // namespace

[[gnu::noinline]] int endloop(int k) {
  const int i = as2.iteration + 1;
  if (i < as2.loop) {
    as2.iteration = i;
    return 0;
  }
  // Only equality ends the kernel, so repeats must be at least 1. With 3 repeats, passes 0 and 1
  // restart here and pass 2 falls through.
  if (as2.pass + 1 != as2.repeats[as2.part][k]) {
    ++as2.pass;
    as2.iteration = 0;
    restore(k);
    return 0;
  }
  // Storing i, which is no longer below as2.loop, is what ends the caller's do loop.
  as2.iteration = i;
  as2.pass = 0;
  finish_kernel(k);
  return 0;
}

void kernels() {
  for (double& slot : as2.checksum[as2.part]) slot = 0.0;
  for (int k = 1; k <= kernel_count; ++k) {
    parameters(k);
    prepare_kernel(k);
    do {
      run_kernel(k);
      endloop(k);
    } while (as2.iteration < as2.loop);
  }
}

int main(int argc, char** argv) {
  // A log of a redirected run shows each line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  print_banner(stdout, input_flag(argc, argv));
  measure_overhead();
  for (int part = 0; part < part_count; ++part) run_part(part);
  print_overall_heading(stdout);
  print_summary(stdout, overall_summary());
  return 0;
}
