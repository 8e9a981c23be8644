// Per-kernel parameters, the reproducible fill of the work area, the copies
// put back between passes, the checksums and their comparison.
#pragma once

inline constexpr int part_loop_factor[3] = {1, 2, 8};

extern const int span_table[3][25];
extern const int pass_table[3][25];
extern const double expected_table[3][25];
extern const double iqranf_seed[3];

// Sets up kernel k of part `as2.part`, refills the work area and starts the
// kernel's clock. Returns 0.
int parameters(int k);

// Refills the work area for kernel k and takes the saved copies.
void init(int k);

// Fills `jc`[0 ... 1000] for the current part.
void iqranf();

// Writes `count` values of the fill sequence to `destination`.
void fill_sequence(double* destination, int count);

// Puts back what kernel k changed during a pass.
void restore(int k);

// Computes `as2.checksum`[part][k] from the results of kernel k.
void take_checksum(int k);

// Number of agreeing decimal digits of a checksum and its expected value.
int agreeing_digits(double expected, double computed);

// Stores the agreeing digits of kernel k's checksum in `as2.accuracy`.
void check(int k);
