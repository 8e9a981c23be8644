// Saved machine states are outside input: any bytes after a state file's
// header (the machine state's fields, the RAM pages) with the checksum made
// right, so that inputs reach past it. A file that loads must resume
// without crashing, its state must come back unchanged from a save and a
// load, and the resumed run must stop by the instruction limit.
//
// Input: the bytes between the header (magic, version, fingerprint) and the
// checksum.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine.h"
#include "snapshot.h"

namespace boardsim::fuzz {
namespace {

constexpr uint64_t kFingerprint = 0x5eed;
constexpr uint64_t kLimit = 1000;

std::vector<uint8_t> state_file(const uint8_t* body, size_t size) {
  static const std::vector<uint8_t> header = [] {
    std::vector<uint8_t> bytes = state_file_bytes(Machine(), kFingerprint);
    bytes.resize(16 + 4 + 8);  // magic, version, fingerprint
    return bytes;
  }();
  std::vector<uint8_t> file = header;
  file.insert(file.end(), body, body + size);
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, as the file's checksum
  for (uint8_t b : file) hash = (hash ^ b) * 0x100000001b3ull;
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(hash >> (8 * i)));
  return file;
}

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "state file: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace
}  // namespace boardsim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace boardsim;
  using namespace boardsim::fuzz;
  static Machine machine, again;
  const std::vector<uint8_t> file = state_file(data, size);
  const std::string why = load_state_bytes(machine, kFingerprint, file);
  if (!why.empty()) {
    if (why.find('\n') != std::string::npos) broken("error of more than one line:", why);
    return 0;
  }
  const std::vector<uint8_t> saved = state_file_bytes(machine, kFingerprint);
  if (const std::string e = load_state_bytes(again, kFingerprint, saved); !e.empty())
    broken("saved again, does not load:", e);
  MachineState loaded = machine.save_state(), reloaded = again.save_state();
  loaded.clock.real_micros = reloaded.clock.real_micros = 0;  // a real-time clock moved on meanwhile
  const std::string difference = first_difference(loaded, reloaded);
  if (!difference.empty()) broken("changes in a save and a load:", difference);
  const uint64_t start = machine.cpu().icount;
  const uint64_t limit = start > UINT64_MAX - kLimit ? UINT64_MAX : start + kLimit;
  machine.run(limit);
  if (machine.cpu().icount > limit || machine.cpu().icount < start) broken("ran past the instruction limit");
  return 0;
}
