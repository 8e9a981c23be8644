/* The board runs one thread: the unwinder's locks are no-ops. */
#include "gthr-single.h"
