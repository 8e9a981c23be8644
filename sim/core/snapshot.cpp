/*
 * Captures a machine as a MachineState, compares two such states, and turns a machine into a
 * self-checking byte image and back. Saving takes the registers and devices from save_state and
 * adds the RAM pages that hold something other than zeros. Loading reads the whole image and
 * checks it before it changes the machine, so a rejected file leaves the machine as it was.
 * Writing, reading and comparing the state go through visit_state, whose field order therefore
 * fixes the file layout.
 */
#include "snapshot.h"

#include "byte_codec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace boardsim {

// ---- the machine's side ------------------------------------------------------

MachineState Machine::save_state() const {
  MachineState s;
  s.cpu = state_;
  s.devices = devices_.save();
  s.clock = clock_.save();
  s.exceptions_taken = exceptions_taken_;
  s.nesting = nesting_;
  s.last_code = static_cast<uint32_t>(last_code_);
  s.last_epc = last_epc_;
  s.last_load_dest = last_load_dest_;
  return s;
}

// Leaves RAM and predecoded code alone: a caller that also replaces RAM has to call
// invalidate_code() afterwards, as load_state_bytes does.
void Machine::restore_state(const MachineState& s, bool keep_real_clock) {
  state_ = s.cpu;
  devices_.restore(s.devices);
  clock_.restore(s.clock, keep_real_clock);
  exceptions_taken_ = s.exceptions_taken;
  nesting_ = s.nesting;
  last_code_ = static_cast<ExcCode>(s.last_code);
  last_epc_ = s.last_epc;
  last_load_dest_ = s.last_load_dest;
  // A stop still pending belongs to the run being replaced. It is not part of MachineState, so it
  // is dropped here.
  pending_stop_.reset();
  // Inside a handler, watch again for its return to the interrupted code.
  handler_watch_ = nesting_ > 0 ? kHandlerWatchSteps : 0;
  // The saved state does not hold the handler's entry count, so counting starts afresh from the
  // restored icount, which must already be in state_.
  handler_entry_icount_ = state_.icount;
}

void Machine::invalidate_code() { code_.invalidate_all(); }

// ---- comparison --------------------------------------------------------------

MachineState meaningful_part(MachineState s) {
  // Clears what may differ between two equivalent states: the slots from kSink up, register 0, and
  // npc, which has a meaning only while a delay slot is about to run.
  for (unsigned r = CpuState::kSink; r < std::size(s.cpu.r); ++r) s.cpu.r[r] = 0;
  s.cpu.r[0] = 0;
  if (!s.cpu.in_delay_slot) s.cpu.npc = 0;
  return s;
}

namespace {

struct FieldValue {
  const char* name;
  int index;  // in an array, else -1
  uint64_t value;
};

// Flattens a state into one entry per scalar or array element. Arrays have fixed sizes, so two
// states give lists of equal length and order, and first_difference can walk them with one index.
std::vector<FieldValue> field_values(const MachineState& s) {
  std::vector<FieldValue> out;
  visit_state(s, [&](const char* name, const auto& field) {
    if constexpr (std::is_array_v<std::remove_cvref_t<decltype(field)>>) {
      for (size_t i = 0; i < std::size(field); ++i) out.push_back({name, static_cast<int>(i), field[i]});
    } else {
      out.push_back({name, -1, static_cast<uint64_t>(field)});
    }
  });
  return out;
}

}  // namespace

// Reports just the first mismatch in visit order, for example "name[3]: 0x10 vs 0x11", or an empty
// string when the states agree.
std::string first_difference(const MachineState& a, const MachineState& b) {
  const std::vector<FieldValue> x = field_values(a), y = field_values(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].value == y[i].value) continue;
    char index[16] = "";
    if (x[i].index >= 0) std::snprintf(index, sizeof index, "[%d]", x[i].index);
    char text[160];
    std::snprintf(text, sizeof text, "%s%s: %#llx vs %#llx", x[i].name, index,
                  static_cast<unsigned long long>(x[i].value), static_cast<unsigned long long>(y[i].value));
    return text;
  }
  return "";
}

// ---- RAM pages ---------------------------------------------------------------

void for_each_resident_page(const Ram& ram, const std::function<void(uint32_t)>& visit) {
  const size_t host_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t host_pages = Ram::kSize / host_page;
  // One byte per host page, kept between calls (256 KiB for 4 KiB pages).
  static thread_local std::vector<unsigned char> resident;
  // Eight spare zero bytes let the 8-byte read below start at the last host page without leaving
  // the vector, and they count as untouched pages.
  resident.assign(host_pages + 8, 0);
  if (host_page % kStatePageSize != 0 || mincore(ram.host(), Ram::kSize, resident.data()) != 0) {
    for (uint32_t i = 0; i < Ram::kSize / kStatePageSize; ++i) visit(i);  // cannot tell: look at all
    return;
  }
  // With 16 KiB host pages this is 4, so host page 3 stands for state pages 12 to 15.
  const size_t per_host_page = host_page / kStatePageSize;
  for (size_t h = 0; h < host_pages;) {
    uint64_t eight;
    std::memcpy(&eight, resident.data() + h, 8);
    // mincore defines only the lowest bit of each byte, so the mask ignores the rest.
    if (!(eight & 0x0101010101010101ull)) {  // the common case: eight pages never touched
      h += 8;
      continue;
    }
    // The bound is cut to host_pages because the last group may have fewer than eight pages.
    for (const size_t end = std::min(h + 8, host_pages); h < end; ++h) {
      if (!(resident[h] & 1)) continue;
      for (size_t k = 0; k < per_host_page; ++k) visit(static_cast<uint32_t>(h * per_host_page + k));
    }
  }
}

bool page_is_zero(const uint8_t* page) {
  uint64_t acc = 0;
  for (uint32_t i = 0; i < kStatePageSize; i += 8) {
    uint64_t w;
    std::memcpy(&w, page + i, 8);
    acc |= w;
  }
  return acc == 0;
}

// ---- the file format ---------------------------------------------------------

namespace {

constexpr char kMagic[16] = "BOARDSIM-STATE";  // 14 characters, zero padded
using Writer = ByteWriter;
using Reader = ByteReader;

// Must visit the same fields in the same order as read_machine. A change to either alters the
// layout, which kStateFormatVersion has to reflect.
void write_machine(Writer& w, const MachineState& s) {
  visit_state(s, [&](const char*, const auto& field) { w.field(field); });
}

void read_machine(Reader& r, MachineState& s) {
  visit_state(s, [&](const char*, auto& field) { r.field(field); });
}

// A field no run can have saved, which the machine could not take: "" when
// there is none.
std::string implausible_field(const MachineState& s) {
  constexpr uint64_t kCenturyMicros = 100ull * 366 * 24 * 3600 * 1'000'000;
  // Decades of simulation at any speed; the counts' sums stay far from wrapping.
  constexpr uint64_t kMaxCount = uint64_t{1} << 60;
  if (s.clock.real_micros > kCenturyMicros) return "real-time clock reading out of range";
  if (s.cpu.icount > kMaxCount || s.cpu.extra_cycles > kMaxCount)
    return "instruction or cycle count out of range";
  return "";
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

// Chains the hash through the segments, so their order counts too. Hashing memsz as well as the
// bytes tells apart images that differ only in their zero-filled tail.
uint64_t image_fingerprint(const ElfImage& image) {
  uint64_t h = fnv1a(reinterpret_cast<const uint8_t*>(&image.entry), sizeof image.entry);
  for (const ElfSegment& seg : image.segments) {
    const uint32_t head[2] = {seg.vaddr, seg.memsz};
    h = fnv1a(reinterpret_cast<const uint8_t*>(head), sizeof head, h);
    h = fnv1a(seg.bytes.data(), seg.bytes.size(), h);
  }
  return h;
}

std::vector<uint8_t> state_file_bytes(const Machine& machine, uint64_t fingerprint) {
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.u32(kStateFormatVersion);
  w.u64(fingerprint);
  write_machine(w, machine.save_state());
  // The page count precedes the pages in the file, so the indices are gathered first. Resident
  // pages full of zeros are left out, as loading starts from cleared RAM.
  std::vector<uint32_t> pages;
  const uint8_t* ram = machine.ram().host();
  for_each_resident_page(machine.ram(), [&](uint32_t index) {
    if (!page_is_zero(ram + static_cast<size_t>(index) * kStatePageSize)) pages.push_back(index);
  });
  w.u32(static_cast<uint32_t>(pages.size()));
  for (uint32_t index : pages) {
    w.u32(index);
    w.bytes(ram + static_cast<size_t>(index) * kStatePageSize, kStatePageSize);
  }
  // The hash is computed before u64 appends it, so it covers everything from the magic to the last
  // page.
  w.u64(fnv1a(w.out.data(), w.out.size()));
  return std::move(w.out);
}

std::string save_state_file(const Machine& machine, uint64_t fingerprint, const std::string& path) {
  const std::vector<uint8_t> bytes = state_file_bytes(machine, fingerprint);
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return "cannot open for writing: " + std::string(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // Closing flushes buffered data, so a full disk may show up only here. release() keeps
  // FileCloser from closing the file a second time.
  const bool closed = std::fclose(f.release()) == 0;
  if (!written || !closed) return "write error: " + std::string(std::strerror(errno));
  return {};
}

std::string load_state_file(Machine& machine, uint64_t fingerprint, const std::string& path) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return "cannot open: " + std::string(std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;)
    data.insert(data.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on failure; ferror tells them apart.
  if (std::ferror(f.get())) return "read error: " + std::string(std::strerror(errno));
  return load_state_bytes(machine, fingerprint, data);
}

std::string load_state_bytes(Machine& machine, uint64_t fingerprint, std::span<const uint8_t> data) {
  Reader r(data.data(), data.size());
  char magic[sizeof kMagic] = {};
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
    return "not a boardsim state file";
  const uint32_t version = r.u32();
  if (!r.ok()) return "truncated state file";
  // Checked before lengths and checksum, so that a file of another version is reported as such and
  // not as damaged.
  if (version != kStateFormatVersion) {
    return "state file format version " + std::to_string(version) + ", this boardsim reads version " +
           std::to_string(kStateFormatVersion);
  }
  if (data.size() < sizeof kMagic + 8 + 8) return "truncated state file";
  const size_t body = data.size() - 8;
  Reader tail(data.data() + body, 8);
  const uint64_t fingerprint_saved = r.u64();
  MachineState state;
  read_machine(r, state);
  const uint32_t page_count = r.u32();
  // Dividing avoids overflow from a huge page_count, and testing for 8 bytes first keeps the
  // subtraction from wrapping. Each page takes 4100 bytes: for two pages, 8207 bytes left give
  // 8199 / 4100 = 1, which is truncated, while 8209 pass here and fail the exact length test
  // below.
  if (!r.ok() || r.left() < 8 || (r.left() - 8) / (4 + kStatePageSize) < page_count)
    return "truncated state file";
  if (r.left() - 8 != static_cast<size_t>(page_count) * (4 + kStatePageSize))
    return "corrupt state file (bad length)";
  if (tail.u64() != fnv1a(data.data(), body)) return "corrupt state file (checksum mismatch)";
  // Compared after the checksum, so a damaged fingerprint is reported as corruption and not as a
  // different image.
  if (fingerprint_saved != fingerprint) return "state file was saved from a different image";
  if (const std::string why = implausible_field(state); !why.empty())
    return "corrupt state file (" + why + ")";

  // Holds pointers into `data`, not copies. Every index is checked in this loop before RAM is
  // touched.
  std::vector<std::pair<uint32_t, const uint8_t*>> pages;
  for (uint32_t i = 0; i < page_count; ++i) {
    const uint32_t index = r.u32();
    if (index >= Ram::kSize / kStatePageSize) return "corrupt state file (page outside RAM)";
    // The size less what is left is the reader's position, here the first byte of the page; the
    // read into `skip` just moves past it.
    pages.emplace_back(index, data.data() + (data.size() - r.left()));
    uint8_t skip[kStatePageSize];
    r.bytes(skip, sizeof skip);
  }
  // Pages missing from the file must read as zero, so the old contents go first.
  machine.ram().clear();
  for (const auto& [index, bytes] : pages)
    std::memcpy(machine.ram().writable_host() + static_cast<size_t>(index) * kStatePageSize, bytes,
                kStatePageSize);
  machine.restore_state(state);
  // Code predecoded from the old RAM no longer matches the new contents.
  machine.invalidate_code();
  return {};
}

}  // namespace boardsim
