// Reports each kind of dropped request or message on standard error the
// first time it happens only, so a misbehaving page cannot flood the log.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace boardsim::panel {

class LogOnce {
 public:
  // Returns true when `what` was reported now (the first time).
  bool report(const std::string& what);

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

}  // namespace boardsim::panel
