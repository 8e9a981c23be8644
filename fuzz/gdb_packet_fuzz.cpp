// GDB's remote protocol into the stub: either a raw byte stream (framing,
// checksums, acknowledgements, interrupt bytes) or well-framed packets with
// random payloads, over a socket pair to a board running a small loop. No
// input may crash the stub or hang it: every resume is bounded by the
// instruction limit, and the session ends when the input does.
//
// Input: one mode byte (bit 0: frame the payloads, which are separated by
// newlines; bit 1: switch acknowledgements off first), then the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "gdb_stub.h"
#include "guest_code.h"
#include "machine.h"

namespace boardsim::fuzz {
namespace {

using namespace mips;

// Counts in a word of RAM and reads it back, with an instruction in the
// branch's delay slot; it runs until the limit unless the debugger changes
// t3 to a count that t1 reaches, then it spins: the end of the program.
const std::vector<uint32_t> kLoop = {
    lui(t0, 0x4000),      // 0
    ori(t0, t0, 0x1000),  // 1: t0 = 0x40001000
    addiu(t1, t1, 1),     // 2
    sw(t1, t0, 0),        // 3
    lw(t2, t0, 0),        // 4
    bne(t1, t3, -4),      // 5: back to 2
    addiu(a0, t2, 0),     // 6: delay slot
    beq(0, 0, -1),        // 7: spin
    nop(),                // 8
};

constexpr uint64_t kLimit = 1000;

std::string frame(const std::string& payload) {
  unsigned sum = 0;
  for (const char c : payload) sum += static_cast<uint8_t>(c);
  static const char kHex[] = "0123456789abcdef";
  return "$" + payload + "#" + kHex[(sum >> 4) & 15] + kHex[sum & 15];
}

std::string stream_from(const uint8_t* data, size_t size) {
  const uint8_t mode = data[0];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(mode & 1)) return body;
  const bool no_ack = mode & 2;
  std::string out = no_ack ? frame("QStartNoAckMode") + "+" : "";
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    out += frame(body.substr(start, end - start));
    if (!no_ack) out += '+';  // the acknowledgement of the stub's reply
    start = end + 1;
  }
  return out;
}

}  // namespace
}  // namespace boardsim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace boardsim;
  using namespace boardsim::fuzz;
  if (size < 1 || size > 16384) return -1;  // the stream must fit into the socket's buffer
  // The interpreter alone: translating the loop afresh for every input would
  // cost more than the session (the CPU harness fuzzes the translator).
  static Machine m(MachineConfig{.host_code = false});
  static const MachineState fresh = m.save_state();
  load_program(m, fresh, kLoop);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const std::string stream = stream_from(data, size);
  // The peer sends the whole stream, then reads the replies until the stub
  // closes its end, so that the stub never blocks on a full socket.
  std::thread peer([fd = fds[1], &stream] {
    size_t sent = 0;
    while (sent < stream.size()) {
      const ssize_t n = send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
    close(fd);
  });
  {
    debug::GdbStub stub(m, kLimit);
    stub.serve_connection(fds[0]);
  }
  peer.join();
  if (m.cpu().icount > kLimit) std::abort();
  return 0;
}
