/*
 * Plays the board as a small state machine that is idle, receiving or sending. A valid 12-byte
 * block arriving at receive() is recorded and selects the phase; after that receive() consumes the
 * data of command 1, or send() hands out pattern bytes for commands 2 and 3 until the phase ends.
 * The public BoardDevice methods hold mutex_ for their whole run, and the private helpers rely on
 * it being held already. Planted faults turn single steps into negative errno results.
 */
#include "board_device.h"

#include <algorithm>
#include <cerrno>

namespace usblink_test {

namespace {

constexpr unsigned out_endpoint = 0x01;
// Bit 0x80 marks the direction towards the host, so this is endpoint 2 as an IN endpoint.
constexpr unsigned in_endpoint = 0x82;

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before the shift, so the result depends neither on the host's byte order
  // nor on alignment: 03 00 00 00 gives 3.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint8_t pattern_byte(std::size_t offset) {
  // The product wraps modulo 2^32 and its top byte is used: offset 1 gives 0x9E3779B1 and so 0x9E.
  // XOR with offset >> 14 changes the sequence further every 16384 bytes.
  const auto x = static_cast<std::uint32_t>(offset) * 2654435761u;
  return static_cast<std::uint8_t>((x >> 24) ^ (offset >> 14));
}

std::uint32_t ReceivedCommand::signature() const { return le32(bytes.data()); }
std::uint32_t ReceivedCommand::command() const { return le32(bytes.data() + 4); }
std::uint32_t ReceivedCommand::length() const { return le32(bytes.data() + 8); }

int BoardDevice::set_configuration(unsigned value) {
  std::lock_guard lock(mutex_);
  if (faults_.set_configuration) return -EBUSY;
  configuration_ = value;
  return 0;
}

int BoardDevice::claim_interface(unsigned number) {
  std::lock_guard lock(mutex_);
  if (faults_.claim_interface || number != 0) return -EBUSY;
  return 0;
}

int BoardDevice::release_interface(unsigned number) {
  std::lock_guard lock(mutex_);
  if (faults_.release_interface || number != 0) return -EINVAL;
  return 0;
}

int BoardDevice::receive(unsigned endpoint, const std::uint8_t* data, std::size_t length) {
  std::lock_guard lock(mutex_);
  if (endpoint != out_endpoint) return -EPIPE;
  // While command 1 data is due, everything on this endpoint counts as data, even bytes that look
  // like a command block.
  if (phase_ == Phase::receiving) return take_command1_data(data, length);
  if (phase_ == Phase::sending) phase_ = Phase::idle;  // a new block ends an unread transfer
  return take_command_block(data, length);
}

int BoardDevice::take_command_block(const std::uint8_t* data, std::size_t length) {
  // The length test comes first so that le32 has four bytes to read. A rejected block is not
  // recorded.
  if (length != 12 || le32(data) != link_signature) return -EPIPE;
  ReceivedCommand block;
  std::copy_n(data, 12, block.bytes.begin());
  // Recorded before the fault check, so commands() also lists blocks that were stalled. Such a
  // block starts no phase.
  commands_.push_back(block);
  if (faults_.command_blocks.contains(block.command())) return -EPIPE;
  start_phase(block.command(), block.length());
  return static_cast<int>(length);
}

void BoardDevice::start_phase(std::uint32_t command, std::uint32_t length) {
  phase_command_ = command;
  phase_offset_ = 0;
  phase_requested_left_ = length;
  switch (command) {
    case 1:
      phase_ = Phase::receiving;
      break;
    case 2:
      phase_ = Phase::sending;
      phase_available_left_ = length;
      break;
    case 3:
      phase_ = Phase::sending;
      // The requested length stays at what the host asked for, while the available length may be
      // smaller; the difference makes send() end in a short packet.
      phase_available_left_ = std::min<std::size_t>(length, faults_.flash_bytes);
      break;
    default:
      phase_ = Phase::idle;
  }
}

int BoardDevice::take_command1_data(const std::uint8_t* data, std::size_t length) {
  if (faults_.data_phases.contains(1)) {
    phase_ = Phase::idle;
    return -EPIPE;
  }
  // Bytes beyond the announced length are neither counted nor checked. With 262144 announced and
  // pieces of 16384, the sixteenth piece ends the phase.
  const std::size_t taken = std::min(length, phase_requested_left_);
  command1_bytes_ += taken;
  command1_all_zero_ = command1_all_zero_ && std::all_of(data, data + taken, [](auto b) { return b == 0; });
  phase_requested_left_ -= taken;
  if (phase_requested_left_ == 0) phase_ = Phase::idle;
  return static_cast<int>(taken);
}

// A transfer ends with a short (possibly empty) packet or when the announced
// length is reached, as on a real bulk endpoint.
int BoardDevice::send(unsigned endpoint, std::uint8_t* data, std::size_t capacity) {
  std::lock_guard lock(mutex_);
  if (endpoint != in_endpoint || phase_ != Phase::sending) return -EPIPE;
  if (faults_.data_phases.contains(phase_command_)) {
    phase_ = Phase::idle;
    return -EPIPE;
  }
  const std::size_t count = std::min({capacity, phase_available_left_, phase_requested_left_});
  // The offset runs on across transfers, so the pattern covers the whole command and does not
  // restart with each piece.
  for (std::size_t i = 0; i < count; ++i) data[i] = pattern_byte(phase_offset_ + i);
  phase_offset_ += count;
  phase_available_left_ -= count;
  phase_requested_left_ -= count;
  // With 16384 bytes available, more requested and a capacity of 16384, the first call returns a
  // full 16384 and keeps the phase; the second returns 0 and ends it.
  if (count < capacity || phase_requested_left_ == 0) phase_ = Phase::idle;
  return static_cast<int>(count);
}

bool BoardDevice::sending() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::sending;
}

std::vector<ReceivedCommand> BoardDevice::commands() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while further commands arrive.
  return commands_;
}

std::size_t BoardDevice::command1_bytes() const {
  std::lock_guard lock(mutex_);
  return command1_bytes_;
}

bool BoardDevice::command1_data_all_zero() const {
  std::lock_guard lock(mutex_);
  return command1_all_zero_;
}

unsigned BoardDevice::configuration() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

}  // namespace usblink_test
