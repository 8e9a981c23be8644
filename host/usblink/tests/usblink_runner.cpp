/*
 * Runs the usblink binary once per call and turns what it leaves behind into a UsblinkRun.
 * run_usblink builds the child's environment from RunOptions, spawns the child in the caller's
 * WorkFolder with limit_child applied before exec, and waits for it to end. The captured output is
 * then split into lines and the folder's entries are sorted into the flash image and leftovers.
 * The emulated devices must exist before the call, because the child gets a copy of this process's
 * environment as it stands then.
 */
#include "usblink_runner.h"

#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#if !defined(USBLINK_BINARY) || !defined(FAIL_ALLOC_LIBRARY) || !defined(FIXED_CLOCK_LIBRARY)
#error \
    "USBLINK_BINARY, FAIL_ALLOC_LIBRARY and FIXED_CLOCK_LIBRARY must name the program and the preload libraries"
#endif

namespace usblink_test {

namespace fs = std::filesystem;

WorkFolder::WorkFolder() {
  GError* error = nullptr;
  gchar* made = g_dir_make_tmp("usblink-test-XXXXXX", &error);
  if (made == nullptr) throw std::runtime_error(error->message);
  path_ = made;
  g_free(made);
}

// The error_code overload keeps a file system error from being thrown out of the destructor.
WorkFolder::~WorkFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {

// getline drops the newline, so "a\nb\n" and "a\nb" both give two lines, and empty text gives
// none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child sees only the emulated devices: umockdev's preload library and
// the testbed's folder (set by the testbed in this process's environment).
gchar** child_environment(const RunOptions& options) {
  // This is a private copy, so the changes below do not reach the test process. g_environ_setenv
  // may reallocate the array, hence the reassignments; the caller frees the result with
  // g_strfreev.
  gchar** env = g_get_environ();
  std::string preload = "libumockdev-preload.so.0";
  if (options.fail_allocation_of != 0) {
    preload += std::string(" ") + FAIL_ALLOC_LIBRARY;
    env = g_environ_setenv(env, "USBLINK_TEST_FAIL_ALLOC", std::to_string(options.fail_allocation_of).c_str(),
                           TRUE);
  }
  if (options.clock_step_us != 0) {
    preload += std::string(" ") + FIXED_CLOCK_LIBRARY;
    env = g_environ_setenv(env, "USBLINK_TEST_CLOCK_STEP_US", std::to_string(options.clock_step_us).c_str(),
                           TRUE);
  }
  env = g_environ_setenv(env, "LD_PRELOAD", preload.c_str(), TRUE);
  env = g_environ_unsetenv(env, "USB_DEVFS_PATH");
  return env;
}

// Runs in the child between fork and exec.
void limit_child(gpointer data) {
  const auto* options = static_cast<const RunOptions*>(data);
  ::umask(static_cast<mode_t>(options->umask));
  // Both the ignored signal and the limit survive exec, so they still hold once usblink itself is
  // running.
  if (options->file_size_limit != 0) {
    // A write beyond the limit then fails with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options->file_size_limit),
                       static_cast<rlim_t>(options->file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
}

}  // namespace

std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

UsblinkRun run_usblink(const WorkFolder& folder, const RunOptions& options) {
  gchar* argv[] = {const_cast<gchar*>(USBLINK_BINARY), nullptr};
  gchar** env = child_environment(options);
  gchar* out = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  // Standard error is not captured and goes to the test's own.
  const gboolean spawned =
      g_spawn_sync(folder.path().c_str(), argv, env, G_SPAWN_DEFAULT, limit_child,
                   const_cast<RunOptions*>(&options), &out, nullptr, &wait_status, &error);
  g_strfreev(env);
  if (!spawned) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start usblink: " + message);
  }

  UsblinkRun run;
  run.lines = split_lines(out);
  g_free(out);
  // A child killed by a signal keeps the default exit_status of -1.
  if (WIFEXITED(wait_status)) run.exit_status = WEXITSTATUS(wait_status);
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    // is_regular_file follows symbolic links, so a flash.bin linked to a regular file is read as
    // the image, while a directory of that name counts as a leftover.
    if (entry.path().filename() == "flash.bin" && entry.is_regular_file()) {
      run.flash = read_file(entry.path());
    } else {
      run.leftover_files.push_back(entry.path().filename().string());
    }
  }
  return run;
}

}  // namespace usblink_test
