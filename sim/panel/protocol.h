// The panel's WebSocket messages.
//
// Page to board, one text message each: "pause", "continue", "step N"
// (1 <= N <= 1000000), "reset", "key OFFSET HEX" (up to 256 bytes for the
// UART, two hex digits each, ISO-8859-1, that begin at byte OFFSET of the
// page's input stream; see InputQueue), "memory WHAT" (the bytes at an
// address, 0x and hex digits, or at a symbol of the image). Anything else is
// dropped.
//
// Board to page: JSON objects. "hello" once after the handshake; "update"
// with the counters, ports, registers, display lines, the UART bytes sent
// since the previous update and how far the page's input got; "memory", the
// answer to one page's "memory"; "alive" when nothing changed for a while,
// so a page can tell a live connection from a lost one. UART and display
// text is ISO-8859-1: every byte becomes the character with the same code
// (U+0000-U+00FF); names and messages are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input_queue.h"
#include "panel_snapshot.h"

namespace boardsim::panel {

inline constexpr size_t kMaxCommandBytes = 1024;
inline constexpr size_t kMaxKeysPerMessage = 256;
inline constexpr uint32_t kMaxStepCount = 1'000'000;
inline constexpr size_t kMaxMemoryQuery = 128;
inline constexpr uint32_t kMemoryViewBytes = 256;
// UART input a page has on its way at most: sent but not read by the guest.
inline constexpr size_t kInputWindow = 8 * 1024;

enum class CommandKind { Pause, Continue, Step, Reset, Keys, Memory };

struct Command {
  CommandKind kind = CommandKind::Pause;
  uint32_t count = 0;    // Step
  uint64_t offset = 0;   // Keys
  std::string bytes;     // Keys: the bytes; Memory: what to show
  uint64_t session = 0;  // Memory: the page to answer
};

enum class ParseError { None, Malformed, Oversized };

struct ParsedCommand {
  std::optional<Command> command;
  ParseError error = ParseError::None;
};

ParsedCommand parse_command(std::string_view text);

// JSON string literals: of ISO-8859-1 bytes, and of UTF-8 text (a byte that
// is not part of a valid UTF-8 sequence becomes U+FFFD).
void append_latin1_json(std::string& out, std::string_view bytes);
void append_utf8_json(std::string& out, std::string_view text);

struct Hello {
  std::string_view image;  // UTF-8
  unsigned display_lines = 0, display_columns = 0;
  std::optional<InputQueue::Progress> input;  // this page's input stream, when known
};
std::string encode_hello(const Hello& h);
// `skipped`: UART bytes this page missed because it fell too far behind.
std::string encode_update(const Snapshot& s, std::string_view uart, uint64_t skipped, uint64_t log_bytes,
                          const std::optional<InputQueue::Progress>& input);
// The bytes at `address` (nullopt where nothing readable is), or an error.
std::string encode_memory(std::string_view query, uint32_t address,
                          std::span<const std::optional<uint8_t>> bytes);
std::string encode_memory_error(std::string_view query, std::string_view error);
std::string encode_alive();

}  // namespace boardsim::panel
