/* Stand-in for the compiler's tsystem.h when building libgcc pieces alone. */
#ifndef BOARD_TSYSTEM_H
#define BOARD_TSYSTEM_H
#define inhibit_libc 1
#include <limits.h>
#include <stddef.h>
#endif
