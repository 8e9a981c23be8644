#include "timer.h"

#include <ctime>

// glibc's clock() counts processor time in microseconds.
double what_time() { return static_cast<double>(std::clock()) / 1000000.0; }
