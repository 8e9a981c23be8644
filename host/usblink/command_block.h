// The 12-byte command block that precedes every data transfer on the link.
#pragma once

#include <array>
#include <cstdint>

namespace usblink {

inline constexpr std::uint32_t command_signature = 0xC24755AA;
inline constexpr std::size_t command_block_size = 12;

using CommandBlock = std::array<char, command_block_size>;

// signature, command and length as little-endian 32-bit words.
CommandBlock make_command_block(std::uint32_t command, std::uint32_t length);

}  // namespace usblink
