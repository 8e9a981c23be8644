// Packet layer of GDB's remote serial protocol over one TCP connection:
// framing, checksums and acknowledgements, the binary escape, and the
// out-of-band interrupt byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim::debug {

class RspConnection {
 public:
  explicit RspConnection(int fd) : fd_(fd) {}
  ~RspConnection();
  RspConnection(const RspConnection&) = delete;
  RspConnection& operator=(const RspConnection&) = delete;

  // The next packet's payload (binary escapes still in place), or nullopt
  // when the connection closed. An interrupt byte seen while waiting is
  // remembered for take_interrupt().
  std::optional<std::string> read_packet();
  void send_packet(std::string_view payload);
  // True when GDB sent the interrupt byte (Ctrl-C); does not block.
  bool take_interrupt();
  bool closed() const { return closed_; }
  void set_no_ack(bool on) { no_ack_ = on; }

 private:
  // Next byte from the socket; -1 at end of file. Blocks unless `poll_only`,
  // in which case -2 means "nothing there yet".
  int next_byte(bool poll_only = false);
  void write_all(std::string_view bytes);

  int fd_;
  bool closed_ = false;
  bool no_ack_ = false;
  bool interrupted_ = false;
  std::vector<char> buffer_;
  size_t pos_ = 0;
};

// Listens on the loopback address only; port 0 picks a free port. Returns the
// listening socket or -1 with `error` set; `port` receives the port in use.
int listen_loopback(uint16_t& port, std::string& error);

// Hex helpers of the protocol.
std::string to_hex(const uint8_t* bytes, size_t size);
std::string hex_le32(uint32_t value);
bool parse_hex(std::string_view text, uint32_t& value);
bool hex_to_bytes(std::string_view hex, std::vector<uint8_t>& bytes);
std::vector<uint8_t> unescape_binary(std::string_view data);

}  // namespace boardsim::debug
