/*
 * Defines the two shared globals, which static storage zeroes at start-up.
 */
#include "workarea.h"

WorkArea as1;
RunControl as2;
