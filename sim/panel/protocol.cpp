#include "protocol.h"

#include <charconv>
#include <cstdio>

#include "hex_digit.h"

namespace boardsim::panel {
namespace {

std::optional<std::string> parse_hex_bytes(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxKeysPerMessage) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::optional<uint32_t> parse_step_count(std::string_view text) {
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n < 1 || n > kMaxStepCount)
    return std::nullopt;
  return n;
}

const char* run_state_name(RunState r) {
  switch (r) {
    case RunState::WaitingForPage:
      return "waiting";
    case RunState::Running:
      return "running";
    case RunState::Paused:
      return "paused";
    case RunState::Ended:
      return "ended";
  }
  return "ended";
}

void append_number(std::string& out, const char* key, uint64_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

ParsedCommand parse_command(std::string_view text) {
  ParsedCommand r;
  if (text.size() > kMaxCommandBytes) {
    r.error = ParseError::Oversized;
    return r;
  }
  const size_t space = text.find(' ');
  const std::string_view verb = text.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  const bool has_arg = space != std::string_view::npos;
  Command c;
  if (verb == "pause" && !has_arg) {
    c.kind = CommandKind::Pause;
  } else if (verb == "continue" && !has_arg) {
    c.kind = CommandKind::Continue;
  } else if (verb == "reset" && !has_arg) {
    c.kind = CommandKind::Reset;
  } else if (verb == "step" && has_arg) {
    const auto n = parse_step_count(arg);
    if (!n) return {std::nullopt, ParseError::Malformed};
    c.kind = CommandKind::Step;
    c.count = *n;
  } else if (verb == "key" && has_arg) {
    auto bytes = parse_hex_bytes(arg);
    if (!bytes) return {std::nullopt, ParseError::Malformed};
    c.kind = CommandKind::Keys;
    c.bytes = std::move(*bytes);
  } else {
    return {std::nullopt, ParseError::Malformed};
  }
  r.command = std::move(c);
  return r;
}

void append_latin1_json(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b >= 0x20 && b < 0x7f) {
      out.push_back(ch);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    }
  }
  out.push_back('"');
}

std::string encode_hello(std::string_view image, unsigned display_lines, unsigned display_columns) {
  std::string out = "{\"type\":\"hello\",\"image\":";
  append_latin1_json(out, image);
  append_number(out, "displayLines", display_lines);
  append_number(out, "displayColumns", display_columns);
  out += "}";
  return out;
}

std::string encode_update(const Snapshot& s, std::string_view uart, uint64_t skipped) {
  std::string out = "{\"type\":\"update\",\"run\":\"";
  out += run_state_name(s.run);
  out += '"';
  append_number(out, "seq", s.seq);
  append_number(out, "instructions", s.instructions);
  append_number(out, "cycles", s.cycles);
  append_number(out, "nanos", s.nanos);
  append_number(out, "ips", static_cast<uint64_t>(s.guest_ips));
  append_number(out, "led", s.led);
  append_number(out, "gpio", s.gpio);
  append_number(out, "pc", s.pc);
  append_number(out, "skipped", skipped);
  out += ",\"display\":[";
  for (size_t i = 0; i < s.display.size(); ++i) {
    if (i) out.push_back(',');
    append_latin1_json(out, s.display[i]);
  }
  out += "],\"uart\":";
  append_latin1_json(out, uart);
  out += ",\"end\":";
  append_latin1_json(out, s.end);
  out += "}";
  return out;
}

}  // namespace boardsim::panel
