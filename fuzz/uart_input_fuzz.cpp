// The UART input path: host bytes through the host console (a pipe as
// standard input, as boardsim runs) or through a line that hands bytes out
// in arbitrary chunks with empty polls between them, to a guest program that
// echoes every byte it receives. Every byte must arrive once and in order,
// and the run must end with the input used up, within the instruction limit.
//
// Input: one mode byte (bit 0: host console; the other bits shape the
// chunks), then the bytes sent to the board.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "guest_code.h"
#include "host_console.h"
#include "machine.h"

namespace boardsim::fuzz {
namespace {

using namespace mips;

// Polls the status register until a byte waits, reads it, sends it back.
const std::vector<uint32_t> kEcho = {
    lui(t0, 0xa001),     // 0: t0 = UART
    lw(t1, t0, 4),       // 1: status
    andi(t1, t1, 0x10),  // 2: received?
    beq(t1, 0, -3),      // 3: no: poll again
    nop(),               // 4
    lw(t2, t0, 0),       // 5: the byte
    sb(t2, t0, 0),       // 6: echo
    beq(0, 0, -8),       // 7: next
    nop(),               // 8
};

constexpr uint64_t kLimit = 50'000'000;

// Bytes handed out in chunks; `pattern` decides after which bytes the line
// answers "nothing yet" for a while.
class ChunkedLine : public SerialLine {
 public:
  ChunkedLine(const uint8_t* data, size_t size, uint8_t pattern)
      : data_(data), size_(size), pattern_(pattern) {}
  void transmit(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
  Rx receive(uint8_t& byte, bool wait) override {
    if (pos_ >= size_) return Rx::Closed;
    if (empty_polls_ > 0) {
      empty_polls_ -= wait ? std::min(empty_polls_, 8u) : 1;
      return Rx::Empty;
    }
    byte = data_[pos_++];
    if ((byte ^ pattern_) & 0x80) empty_polls_ = (byte & 0x1F) + (pattern_ >> 3);
    return Rx::Byte;
  }
  std::string output;

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
  uint8_t pattern_;
  unsigned empty_polls_ = 0;
};

[[noreturn]] void broken(const char* what, size_t sent, size_t echoed) {
  std::fprintf(stderr, "uart: %s (%zu bytes sent, %zu echoed)\n", what, sent, echoed);
  std::abort();
}

Machine& machine() {
  static Machine m;
  return m;
}

// The program writes no RAM, so it is loaded once; each run starts from the
// state after loading.
StopReason run_echo() {
  static const MachineState loaded = [] {
    const MachineState fresh = machine().save_state();
    load_program(machine(), fresh, kEcho);
    return machine().save_state();
  }();
  machine().restore_state(loaded);
  return machine().run(kLimit);
}

void check(StopReason reason, const std::string& output, const uint8_t* input, size_t size) {
  if (reason != StopReason::InputExhausted)
    broken("the run did not end with the input used up", size, output.size());
  if (output.size() != size || output.compare(0, size, reinterpret_cast<const char*>(input), size) != 0)
    broken("echo differs from the input", size, output.size());
}

void through_console(const uint8_t* input, size_t size) {
  int in[2];
  if (pipe(in) != 0) std::abort();
  const int out = memfd_create("uart-out", MFD_CLOEXEC);
  if (out < 0) std::abort();
  // The whole input fits into the pipe at once (max_len stays below 64 KiB).
  if (write(in[1], input, size) != static_cast<ssize_t>(size)) std::abort();
  close(in[1]);
  StopReason reason;
  {
    HostConsole console(in[0], out);
    machine().devices().uart.attach(&console);
    reason = run_echo();
    console.flush();
    machine().devices().uart.attach(nullptr);
  }
  close(in[0]);
  std::string output(static_cast<size_t>(lseek(out, 0, SEEK_CUR)), '\0');
  if (pread(out, output.data(), output.size(), 0) != static_cast<ssize_t>(output.size())) std::abort();
  close(out);
  check(reason, output, input, size);
}

void through_chunks(const uint8_t* input, size_t size, uint8_t pattern) {
  ChunkedLine line(input, size, pattern);
  machine().devices().uart.attach(&line);
  const StopReason reason = run_echo();
  machine().devices().uart.attach(nullptr);
  check(reason, line.output, input, size);
}

}  // namespace
}  // namespace boardsim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace boardsim::fuzz;
  if (size < 1 || size > 60000) return -1;
  if (data[0] & 1) through_console(data + 1, size - 1);
  else through_chunks(data + 1, size - 1, data[0]);
  return 0;
}
