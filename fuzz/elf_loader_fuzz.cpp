// Arbitrary bytes as an image: parse_elf gives either an image that lies in
// RAM (segments inside RAM, none overlapping, file contents no longer than the
// segment, entry point a word in RAM) or a one-line diagnosis. Small images
// are then loaded and run for a few instructions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "guest_code.h"
#include "machine.h"

namespace boardsim::fuzz {
namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "parse_elf: %s\n", what);
  std::abort();
}

void check_diagnosis(const std::string& error) {
  if (error.size() > 200) broken("diagnosis longer than a line");
  for (const char c : error) {
    if (c < 0x20 || c > 0x7e) broken("diagnosis with a control or non-ASCII character");
  }
}

void check_image(const ElfImage& image) {
  if (image.segments.empty()) broken("image without segments");
  if (!Ram::contains(image.entry, 4) || (image.entry & 3)) broken("entry point not a word in RAM");
  std::vector<const ElfSegment*> order;
  for (const ElfSegment& s : image.segments) {
    if (s.memsz == 0 || s.bytes.size() > s.memsz) broken("segment sizes");
    if (!Ram::contains(s.vaddr, s.memsz)) broken("segment outside RAM");
    order.push_back(&s);
  }
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->vaddr < b->vaddr; });
  for (size_t k = 1; k < order.size(); ++k) {
    if (uint64_t{order[k - 1]->vaddr} + order[k - 1]->memsz > order[k]->vaddr) broken("overlapping segments");
  }
}

}  // namespace
}  // namespace boardsim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace boardsim;
  using namespace boardsim::fuzz;
  const ElfResult r = parse_elf(std::span<const uint8_t>(data, size));
  if (!r.ok()) {
    check_diagnosis(r.error);
    return 0;
  }
  check_image(r.image);
  uint64_t total = 0;
  for (const ElfSegment& s : r.image.segments) total += s.memsz;
  if (total > (1u << 20)) return 0;  // zero-filling large images costs time, not coverage
  static Machine m;
  static const MachineState fresh = m.save_state();
  m.ram().clear();
  m.load(r.image);
  const uint32_t entry = m.cpu().pc;
  m.restore_state(fresh);
  m.cpu().pc = entry;
  for (const ElfSegment& s : r.image.segments) {
    const uint8_t* at = m.ram().host() + (s.vaddr - Ram::kBase);
    if (!s.bytes.empty() && std::memcmp(at, s.bytes.data(), s.bytes.size()) != 0)
      broken("segment not loaded");
    if (std::any_of(at + s.bytes.size(), at + s.memsz, [](uint8_t b) { return b != 0; }))
      broken("segment's memory beyond its file contents is not zero");
  }
  m.run(200);
  return 0;
}
