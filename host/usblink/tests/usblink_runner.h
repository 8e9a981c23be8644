// Runs the usblink binary as a child under umockdev's preload library, in a
// working folder of its own, and collects what it printed and wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace usblink_test {

struct UsblinkRun {
  std::vector<std::string> lines;                  // standard output, line by line
  int exit_status = -1;                            // -1 when the child did not exit normally
  std::optional<std::vector<std::uint8_t>> flash;  // ./flash.bin, when present
  std::vector<std::string> leftover_files;         // everything else in the folder
};

class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunOptions {
  std::size_t fail_allocation_of = 0;  // a malloc size that fails in the child, 0 for none
  long clock_step_us = 0;    // the program's clock advances this much per reading, 0 for the real clock
  long file_size_limit = 0;  // RLIMIT_FSIZE of the child in bytes (writes beyond fail), 0 for none
  int umask = 022;           // the child's umask
};

// Everything in `folder` (the names, sorted), for what a run left behind.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

UsblinkRun run_usblink(const WorkFolder& folder, const RunOptions& options = {});

}  // namespace usblink_test
