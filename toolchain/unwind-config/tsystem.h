/* Stand-in for the compiler's tsystem.h when building the unwinder alone:
 * it allocates its object tables and aborts through newlib. */
#ifndef BOARD_UNWIND_TSYSTEM_H
#define BOARD_UNWIND_TSYSTEM_H
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#define gcc_assert(expr) ((void)(!(expr) ? abort(), 0 : 0))
#define gcc_unreachable() (abort())
#endif
