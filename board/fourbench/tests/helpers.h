// Shared helpers of the fourbench tests.
#ifndef FOURBENCH_TESTS_HELPERS_H
#define FOURBENCH_TESTS_HELPERS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Game.h"

// Resets the board and plays a string of column digits 1-5.
inline void play(const std::string& columns) {
  reset();
  for (char c : columns) makemove(c - '1');
}

// Everything the call prints on standard output.
inline std::string captured(const std::function<void()>& call) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  call();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

#endif
