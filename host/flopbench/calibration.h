// The rules by which the driver sizes its measurements.
#pragma once

// How much longer the next overhead trial runs after one of `seconds`: ten
// times the calls after a short trial (under 0.1 s), else twice.
int overhead_growth(double seconds);

// Passes of kernel k for the printed run of a part with loop factor `factor`
// (loops of 200 x factor x its pass-table entry), sized to last about
// `target` seconds from the kernel's `seconds` in the last calibration trial,
// which ran at `multiplier`.
int calibrated_repeats(double target, double seconds, int multiplier, int factor);
