// Runs one of the demonstration programs and collects its standard output.
#pragma once

#include <sys/wait.h>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Reads at most max_bytes of the program's output (all of it if it ends
// first). An endless program is stopped by the closed pipe once we stop reading.
inline std::string program_output(const std::string& path, std::size_t max_bytes) {
  std::string out;
  FILE* pipe = popen(path.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  while (out.size() < max_bytes) {
    const std::size_t want = std::min(sizeof chunk, max_bytes - out.size());
    const std::size_t got = std::fread(chunk, 1, want, pipe);
    if (got == 0) break;
    out.append(chunk, got);
  }
  pclose(pipe);
  return out;
}

// The first `count` lines of the program's output, line feeds removed.
inline std::vector<std::string> program_lines(const std::string& path, std::size_t count) {
  std::vector<std::string> lines;
  FILE* pipe = popen(path.c_str(), "r");
  if (!pipe) return lines;
  char line[256];
  while (lines.size() < count && std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  pclose(pipe);
  return lines;
}

// What a run with standard output on a full disk (/dev/full) leaves: its
// standard error and its exit status (-1 when it did not exit).
struct FullDiskRun {
  std::string errors;
  int status = -1;
};

inline FullDiskRun run_onto_full_disk(const std::string& path) {
  FullDiskRun run;
  FILE* pipe = popen((path + " 2>&1 > /dev/full").c_str(), "r");
  if (!pipe) return run;
  char chunk[256];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.errors.append(chunk, got);
  const int raw = pclose(pipe);
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}
