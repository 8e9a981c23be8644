/*
 * Remembers each reported text in a set under a lock, and prints new ones after releasing it.
 */
#include "log_once.h"

#include <cstdio>

namespace boardsim::panel {

bool LogOnce::report(const std::string& what) {
  {
    std::lock_guard lock(mutex_);
    if (!seen_.insert(what).second) return false;
  }
  std::fprintf(stderr, "boardsim: panel: dropped %s (further ones are not logged)\n", what.c_str());
  return true;
}

}  // namespace boardsim::panel
