// The panel's WebSocket messages.
//
// Page to board, one text message each: "pause", "continue", "step N"
// (1 <= N <= 1000000), "reset", "key HEX" (up to 256 bytes typed, two hex
// digits each, ISO-8859-1). Anything else is dropped.
//
// Board to page: JSON objects. "hello" once after the handshake, then
// "update" with the counters, ports, display lines and the UART bytes sent
// since the previous update. Text is ISO-8859-1: every byte becomes the
// character with the same code (U+0000-U+00FF), escaped where JSON needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel_snapshot.h"

namespace boardsim::panel {

inline constexpr size_t kMaxCommandBytes = 1024;
inline constexpr size_t kMaxKeysPerMessage = 256;
inline constexpr uint32_t kMaxStepCount = 1'000'000;

enum class CommandKind { Pause, Continue, Step, Reset, Keys };

struct Command {
  CommandKind kind = CommandKind::Pause;
  uint32_t count = 0;  // Step
  std::string bytes;   // Keys
};

enum class ParseError { None, Malformed, Oversized };

struct ParsedCommand {
  std::optional<Command> command;
  ParseError error = ParseError::None;
};

ParsedCommand parse_command(std::string_view text);

// A JSON string literal of ISO-8859-1 bytes.
void append_latin1_json(std::string& out, std::string_view bytes);

std::string encode_hello(std::string_view image, unsigned display_lines, unsigned display_columns);
// `skipped`: UART bytes this page missed because it fell too far behind.
std::string encode_update(const Snapshot& s, std::string_view uart, uint64_t skipped);

}  // namespace boardsim::panel
