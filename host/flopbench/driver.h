// Repetition, timing and calibration of the kernels.
#pragma once

// Called after every execution of kernel k: counts executions and passes,
// restores the data between passes and, after the last pass, takes the
// checksum, the time and the rate and prints the row. k = 0 only measures
// the cost of the call itself. Returns 0.
int endloop(int k);

// Runs kernels 1 ... 24 for the current part.
void kernels();
