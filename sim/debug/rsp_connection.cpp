/*
 * Turns a socket's byte stream into checksummed packets and back, and converts the hex and escaped
 * data they carry. Reading goes through next_byte(), which refills buffer_ in chunks, so
 * read_packet(), send_packet() and take_interrupt() share one read position. A 0x03 that any of
 * them meets between packets sets interrupted_, which take_interrupt() reports and clears. Once
 * the stream ends or a transfer fails, closed_ stays set and nothing more is written.
 */
#include "rsp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hex_digit.h"

namespace boardsim::debug {

RspConnection::~RspConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Buffered bytes are handed out first, even after closed_ is set. Going through unsigned char
// keeps bytes from 0x80 up positive, apart from the -1 and -2 results.
int RspConnection::next_byte(bool poll_only) {
  if (pos_ < buffer_.size()) return static_cast<unsigned char>(buffer_[pos_++]);
  if (closed_) return -1;
  if (poll_only) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return -2;
  }
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    closed_ = true;
    return -1;
  }
  // The old chunk is used up by now, so it can be replaced. After a successful return pos_ is at
  // least 1, which lets take_interrupt() step back by one.
  buffer_.assign(chunk, chunk + n);
  pos_ = 0;
  return static_cast<unsigned char>(buffer_[pos_++]);
}

void RspConnection::write_all(std::string_view bytes) {
  while (!bytes.empty() && !closed_) {
    // send() may accept just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<std::string> RspConnection::read_packet() {
  for (;;) {
    int c = next_byte();
    if (c < 0) return std::nullopt;
    if (c == 0x03) {
      interrupted_ = true;
      continue;
    }
    if (c != '$') continue;  // acks and noise between packets
    std::string payload;
    uint8_t sum = 0;
    while ((c = next_byte()) >= 0 && c != '#') {
      payload.push_back(static_cast<char>(c));
      sum = static_cast<uint8_t>(sum + c);
    }
    const int hi = next_byte(), lo = next_byte();
    if (c < 0 || hi < 0 || lo < 0) return std::nullopt;
    const bool good = hex_digit(static_cast<char>(hi)) * 16 + hex_digit(static_cast<char>(lo)) == sum;
    // After a "-" the loop waits for the packet to be sent again. In no-ack mode the payload is
    // returned whatever its checksum.
    if (!no_ack_) write_all(good ? "+" : "-");
    if (good || no_ack_) return payload;
  }
}

void RspConnection::send_packet(std::string_view payload) {
  // The checksum is the payload's byte sum modulo 256: "OK" is 0x4f + 0x4b = 0x9a and goes out as
  // $OK#9a.
  uint8_t sum = 0;
  for (char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  static const char kHex[] = "0123456789abcdef";
  std::string frame;
  frame.reserve(payload.size() + 4);
  frame += '$';
  frame += payload;
  frame += '#';
  frame += kHex[sum >> 4];
  frame += kHex[sum & 15];
  // A "-" causes a resend, up to three sends in all; a "+" or a closed connection ends the wait.
  // Other bytes arriving meanwhile are dropped, except that an interrupt is remembered.
  for (int attempt = 0; attempt < 3 && !closed_; ++attempt) {
    write_all(frame);
    if (no_ack_) return;
    int c;
    while ((c = next_byte()) >= 0 && c != '+' && c != '-') {
      if (c == 0x03) interrupted_ = true;
    }
    if (c != '-') return;
  }
}

bool RspConnection::take_interrupt() {
  for (int c; (c = next_byte(true)) >= 0;) {
    if (c == 0x03) {
      interrupted_ = true;
    } else {
      --pos_;  // the start of a packet: leave it for read_packet
      break;
    }
  }
  // Several interrupt bytes in a row, or one noted earlier while waiting for a packet, collapse
  // into a single true.
  const bool was = interrupted_;
  interrupted_ = false;
  return was;
}

int listen_loopback(uint16_t& port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // getsockname() comes after bind() because the system picks the number for port 0 there.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    // Taken before close(), which may change errno.
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

std::string to_hex(const uint8_t* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Lowest byte first: 0x12345678 becomes "78563412".
std::string hex_le32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return to_hex(bytes, 4);
}

// Reads the most significant digit first, so "1f" gives 31. Eight digits fill the 32 bits; on a
// bad digit value is left partly built.
bool parse_hex(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

bool hex_to_bytes(std::string_view hex, std::vector<uint8_t>& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// The byte after a } is XORed with 0x20, so } followed by 0x03 yields # (0x23). A } at the very
// end has nothing to escape and is kept.
std::vector<uint8_t> unescape_binary(std::string_view data) {
  std::vector<uint8_t> out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '}' && i + 1 < data.size()) out.push_back(static_cast<uint8_t>(data[++i] ^ 0x20));
    else out.push_back(static_cast<uint8_t>(data[i]));
  }
  return out;
}

}  // namespace boardsim::debug
