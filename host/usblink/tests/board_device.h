// The board's side of the USB link as the host sees it: it takes 12-byte
// command blocks on endpoint 1, consumes the data of command 1 and sends data
// of a known pattern on endpoint 2 for commands 2 and 3. Faults can be planted
// per request so the host's failure handling can be driven step by step.
//
// The device never leaves a transfer unanswered: an IN transfer that arrives
// when no data is due is stalled at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace usblink_test {

inline constexpr std::uint32_t link_signature = 0xC24755AA;
inline constexpr std::size_t flash_size = 0x800000;

// The byte the board sends at `offset` of a transfer (commands 2 and 3);
// position-dependent, so a lost, repeated or reordered chunk shows.
std::uint8_t pattern_byte(std::size_t offset);

struct ReceivedCommand {
  std::array<std::uint8_t, 12> bytes{};
  std::uint32_t signature() const;
  std::uint32_t command() const;
  std::uint32_t length() const;
};

struct BoardFaults {
  bool set_configuration = false;
  bool claim_interface = false;
  bool release_interface = false;
  std::set<std::uint32_t> command_blocks;  // commands whose block is stalled
  std::set<std::uint32_t> data_phases;     // commands whose data transfer is stalled
  std::size_t flash_bytes = flash_size;    // how much of the flash command 3 sends
};

class BoardDevice {
 public:
  explicit BoardDevice(BoardFaults faults = {}) : faults_(std::move(faults)) {}

  // usbfs-style results: 0 (or a byte count) on success, a negative errno on failure.
  int set_configuration(unsigned value);
  int claim_interface(unsigned number);
  int release_interface(unsigned number);
  int receive(unsigned endpoint, const std::uint8_t* data, std::size_t length);
  int send(unsigned endpoint, std::uint8_t* data, std::size_t capacity);

  // True while a command 2 or 3 still has data for the host.
  bool sending() const;

  std::vector<ReceivedCommand> commands() const;
  std::size_t command1_bytes() const;
  bool command1_data_all_zero() const;
  unsigned configuration() const;

 private:
  enum class Phase { idle, receiving, sending };

  int take_command_block(const std::uint8_t* data, std::size_t length);
  int take_command1_data(const std::uint8_t* data, std::size_t length);
  void start_phase(std::uint32_t command, std::uint32_t length);

  BoardFaults faults_;
  mutable std::mutex mutex_;
  std::vector<ReceivedCommand> commands_;
  unsigned configuration_ = 0;
  Phase phase_ = Phase::idle;
  std::uint32_t phase_command_ = 0;
  std::size_t phase_offset_ = 0;
  std::size_t phase_requested_left_ = 0;  // bytes the command block announced
  std::size_t phase_available_left_ = 0;  // bytes the device has to give
  std::size_t command1_bytes_ = 0;
  bool command1_all_zero_ = true;
};

}  // namespace usblink_test
