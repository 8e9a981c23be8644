// Allocator of the test image that checks the table allocation failure path.
#include <stddef.h>

extern "C" void* failing_calloc(size_t, size_t) { return nullptr; }
