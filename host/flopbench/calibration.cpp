#include "calibration.h"

int overhead_growth(double seconds) { return seconds < 0.1 ? 10 : 2; }

int calibrated_repeats(double target, double seconds, int multiplier, int factor) {
  // The scale is formed first, in double.
  const double scale = multiplier / (200.0 * factor);
  return static_cast<int>((target / seconds) * scale) + 1;
}
