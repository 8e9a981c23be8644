#pragma once

// Processor time of the process in seconds.
double what_time();
