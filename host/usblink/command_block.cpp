/*
 * Builds the block byte by byte with shifts, so its layout does not depend on the byte order of
 * the host.
 */
#include "command_block.h"

namespace usblink {

namespace {

void put_le32(CommandBlock& block, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    block[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

CommandBlock make_command_block(std::uint32_t command, std::uint32_t length) {
  CommandBlock block{};
  // Stored as the bytes AA 55 47 C2.
  put_le32(block, 0, command_signature);
  put_le32(block, 4, command);
  put_le32(block, 8, length);
  return block;
}

}  // namespace usblink
