// Random instruction words with a random register state, run once with host
// code and once by the interpreter alone. Neither may crash or run past the
// instruction limit, and both must end in the same state: every field of the
// machine state (registers, HI/LO, pc and pending branch, coprocessor 0,
// counts, devices, exception bookkeeping), RAM, UART output and the stop.
//
// Input: one mode byte, 34 words of registers (r1-r31, HI, LO, Status), then
// the program's words, placed from 0x40000000 (the exception vector at
// 0x40000180 is reached from word 96 on). Mode bit 0 puts a handler at the
// vector first that returns past the faulting instruction with an rfe, so
// that runs go on in blocks (and host code) after an exception; bits 1-7
// make registers r with r % 7 + 1 equal to that bit point into the first
// 256 KiB of RAM.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guest_code.h"
#include "machine.h"

namespace boardsim::fuzz {
namespace {

constexpr uint64_t kLimit = 1000;
constexpr size_t kStateWords = 34;
constexpr size_t kHandlerWord = 0x180 / 4;
// mfc0 k0, EPC; nop; addiu k0, k0, 4; jr k0; rfe
constexpr uint32_t kReturningHandler[] = {0x401a7000, 0x00000000, 0x275a0004, 0x03400008, 0x42000010};

struct Rig {
  explicit Rig(bool host_code) : m(config(host_code)), fresh(m.save_state()) {
    m.devices().uart.attach(&line);
  }
  static MachineConfig config(bool host_code) {
    MachineConfig c;
    c.host_code = host_code;
    c.warm_up_runs = 0;  // the short runs translate every block at its first entry
    c.irq_device = true;
    return c;
  }
  struct Silent : SerialLine {
    void transmit(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
    Rx receive(uint8_t&, bool) override { return Rx::Closed; }
    std::string output;
  };
  Machine m;
  MachineState fresh;
  Silent line;
};

uint32_t word_at(const uint8_t* data, size_t i) {
  uint32_t w;
  std::memcpy(&w, data + 4 * i, 4);
  return w;
}

StopReason run(Rig& rig, const uint8_t* data, size_t size) {
  const uint8_t mode = data[0];
  const uint8_t* state = data + 1;
  const uint8_t* code = state + 4 * kStateWords;
  std::vector<uint32_t> words((size - 1 - 4 * kStateWords) / 4);
  if (mode & 1) {
    words.resize(std::max<size_t>(words.size(), kHandlerWord + std::size(kReturningHandler)));
    std::copy(std::begin(kReturningHandler), std::end(kReturningHandler), words.begin() + kHandlerWord);
  }
  for (size_t i = 0; i < (size - 1 - 4 * kStateWords) / 4; ++i) {
    if (!(mode & 1) || i < kHandlerWord || i >= kHandlerWord + std::size(kReturningHandler))
      words[i] = word_at(code, i);
  }
  load_program(rig.m, rig.fresh, words);
  rig.line.output.clear();
  CpuState& s = rig.m.cpu();
  for (unsigned r = 1; r < 32; ++r) {
    uint32_t v = word_at(state, r - 1);
    if (mode & (1u << (r % 7 + 1))) v = Ram::kBase + (v & 0x3FFFF);
    s.r[r] = v;
  }
  s.hi = word_at(state, 31);
  s.lo = word_at(state, 32);
  s.cp0.write(Cp0::kStatus, word_at(state, 33));
  return rig.m.run(kLimit);
}

[[noreturn]] void mismatch(const char* what, uint64_t a, uint64_t b) {
  std::fprintf(stderr, "host code and interpreter differ in %s: %#llx vs %#llx\n", what,
               static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  std::abort();
}

void same(const char* what, uint64_t a, uint64_t b) {
  if (a != b) mismatch(what, a, b);
}

// Pages either machine touched in the first 16 MiB of RAM (where the code,
// the vector and every access through a masked register lie) must hold the
// same bytes; mincore() tells which are resident. Beyond that window RAM is
// compared through what the registers loaded: scanning all 1 GiB would cost
// more than the runs.
void compare_ram(const Ram& a, const Ram& b) {
  constexpr size_t kWindow = 16u << 20;
  static const size_t host_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  static std::vector<unsigned char> in_a(kWindow / host_page), in_b(in_a.size());
  if (mincore(a.host(), kWindow, in_a.data()) != 0 || mincore(b.host(), kWindow, in_b.data()) != 0)
    std::abort();
  for (size_t i = 0; i < in_a.size(); ++i) {
    if (!((in_a[i] | in_b[i]) & 1)) continue;
    if (std::memcmp(a.host() + i * host_page, b.host() + i * host_page, host_page) != 0)
      mismatch("RAM page at", Ram::kBase + i * host_page, Ram::kBase + i * host_page);
  }
}

void compare(Rig& x, StopReason rx, Rig& y, StopReason ry) {
  same("stop reason", static_cast<uint64_t>(rx), static_cast<uint64_t>(ry));
  const std::string difference =
      first_difference(meaningful_part(x.m.save_state()), meaningful_part(y.m.save_state()));
  if (!difference.empty()) {
    std::fprintf(stderr, "host code and interpreter differ in %s\n", difference.c_str());
    std::abort();
  }
  same("uart output length", x.line.output.size(), y.line.output.size());
  if (x.line.output != y.line.output) mismatch("uart output", 0, 0);
  compare_ram(x.m.ram(), y.m.ram());
}

}  // namespace
}  // namespace boardsim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace boardsim::fuzz;
  if (size < 1 + 4 * kStateWords + 4) return -1;
  static Rig host(true), interpreted(false);
  const boardsim::StopReason a = run(host, data, size);
  const boardsim::StopReason b = run(interpreted, data, size);
  for (Rig* rig : {&host, &interpreted}) {
    if (rig->m.cpu().icount > kLimit) mismatch("icount past the limit", rig->m.cpu().icount, kLimit);
  }
  compare(host, a, interpreted, b);
  return 0;
}
