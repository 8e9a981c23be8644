/*
 * Translates between the pages' text messages and the panel's types. Parsing splits a message at
 * its first space and yields either a complete command or an error, never a partly filled command.
 * The encoders build JSON by appending to one string; variable text goes through one of two
 * escaping functions, one for Latin-1 bytes and one for UTF-8, so quotes, control characters and
 * broken sequences cannot spoil the message.
 */
#include "protocol.h"

#include <charconv>
#include <cstdio>

#include "hex_digit.h"
#include "isa.h"

namespace boardsim::panel {
namespace {

// Two digits make one byte, so "4142" gives "AB". Empty input, an odd length, too many bytes or
// one bad digit refuses the whole text.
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

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  T n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is not a digit, so the end is compared too: "12x"
  // is refused, as are "+5", "-5" and a number too large for T.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<uint32_t> parse_step_count(std::string_view text) {
  const auto n = parse_decimal<uint32_t>(text);
  if (!n || *n < 1 || *n > kMaxStepCount) return std::nullopt;
  return n;
}

// An address (0x and up to 8 hex digits) or a symbol name.
bool valid_memory_query(std::string_view q) {
  if (q.empty() || q.size() > kMaxMemoryQuery) return false;
  if (q.starts_with("0x") || q.starts_with("0X")) {
    // From 3 to 10 characters means the prefix and 1 to 8 digits, which always fit in 32 bits.
    if (q.size() < 3 || q.size() > 10) return false;
    for (const char c : q.substr(2))
      if (hex_digit(c) < 0) return false;
    return true;
  }
  for (const char c : q) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '$';
    if (!ok) return false;
  }
  // A leading digit is refused, so "1000" is not mistaken for a symbol by someone who left out the
  // 0x.
  return !(q[0] >= '0' && q[0] <= '9');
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

// Writes its own leading comma, so the object must already have a member. The key is not escaped
// and must be plain text.
void append_number(std::string& out, const char* key, uint64_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

void append_bool(std::string& out, const char* key, bool value) {
  out += ",\"";
  out += key;
  out += value ? "\":true" : "\":false";
}

void append_escaped(std::string& out, unsigned code) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\u%04x", code);
  out += esc;
}

// Without progress the whole member is left out rather than sent as null.
void append_progress(std::string& out, const std::optional<InputQueue::Progress>& input) {
  if (!input) return;
  out += ",\"input\":{\"accepted\":" + std::to_string(input->accepted) +
         ",\"read\":" + std::to_string(input->read) + "}";
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 if there is none.
size_t utf8_sequence(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The text must not be empty. Lead bytes 0xc0 and 0xc1 could only start overlong forms, and
  // those from 0xf5 on would pass 0x10ffff, so neither is accepted below.
  const unsigned lead = b(0);
  size_t n = 0;
  unsigned min = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
    min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  // The mask keeps the lead byte's payload: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4. For e2 82 ac
  // the code grows from 0x2 to 0x82 to 0x20ac.
  unsigned code = lead & (0x3f >> (n - 1));
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (b(i) & 0x3f);
  }
  // Refuses overlong forms, such as e0 80 80 with code 0 below 0x800, and the surrogates, which
  // are not valid in UTF-8.
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return n;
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
  // Tells "pause" from "pause " with a trailing space: the second has an argument, though an empty
  // one, and is malformed.
  const bool has_arg = space != std::string_view::npos;
  const ParsedCommand malformed{std::nullopt, ParseError::Malformed};
  Command c;
  if (verb == "pause" && !has_arg) {
    c.kind = CommandKind::Pause;
  } else if (verb == "continue" && !has_arg) {
    c.kind = CommandKind::Continue;
  } else if (verb == "reset" && !has_arg) {
    c.kind = CommandKind::Reset;
  } else if (verb == "step" && has_arg) {
    const auto n = parse_step_count(arg);
    if (!n) return malformed;
    c.kind = CommandKind::Step;
    c.count = *n;
  } else if (verb == "key" && has_arg) {
    // "key 5 4142" carries the bytes "AB" at stream offset 5. Both parts must parse, or nothing of
    // the message is used.
    const size_t gap = arg.find(' ');
    if (gap == std::string_view::npos) return malformed;
    const auto offset = parse_decimal<uint64_t>(arg.substr(0, gap));
    auto bytes = parse_hex_bytes(arg.substr(gap + 1));
    if (!offset || !bytes) return malformed;
    c.kind = CommandKind::Keys;
    c.offset = *offset;
    c.bytes = std::move(*bytes);
  } else if (verb == "memory" && has_arg) {
    if (!valid_memory_query(arg)) return malformed;
    c.kind = CommandKind::Memory;
    // For this kind the bytes field holds the query text, not input for the UART.
    c.bytes = std::string(arg);
  } else {
    return malformed;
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
      append_escaped(out, b);
    }
  }
  out.push_back('"');
}

void append_utf8_json(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    // A broken sequence uses up one byte only, so a valid character right after it is still
    // recognised.
    size_t used = 1;
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(text[0]);
    } else if (b < 0x20 || b == 0x7f) {
      append_escaped(out, b);
    } else if (b < 0x80) {
      out.push_back(text[0]);
    } else if (const size_t n = utf8_sequence(text); n > 0) {
      out.append(text.substr(0, n));
      used = n;
    } else {
      out += "\xef\xbf\xbd";  // U+FFFD
    }
    text.remove_prefix(used);
  }
  out.push_back('"');
}

std::string encode_hello(const Hello& h) {
  std::string out = "{\"type\":\"hello\",\"image\":";
  append_utf8_json(out, h.image);
  append_number(out, "displayLines", h.display_lines);
  append_number(out, "displayColumns", h.display_columns);
  append_number(out, "inputWindow", kInputWindow);
  append_number(out, "keysPerMessage", kMaxKeysPerMessage);
  append_number(out, "memoryBytes", kMemoryViewBytes);
  append_progress(out, h.input);
  out += ",\"registerNames\":[";
  for (unsigned r = 0; r < 32; ++r) {
    if (r) out.push_back(',');
    append_utf8_json(out, register_name(r));
  }
  out += "]}";
  return out;
}

std::string encode_update(const Snapshot& s, std::string_view uart, uint64_t skipped, uint64_t log_bytes,
                          const std::optional<InputQueue::Progress>& input) {
  std::string out = "{\"type\":\"update\",\"run\":\"";
  out += run_state_name(s.run);
  out += '"';
  append_bool(out, "waiting", s.waiting_for_input);
  append_number(out, "seq", s.seq);
  append_number(out, "instructions", s.instructions);
  append_number(out, "cycles", s.cycles);
  append_number(out, "nanos", s.nanos);
  // The fraction is cut off. The rate must not be negative, as converting such a value to an
  // unsigned type is undefined.
  append_number(out, "ips", static_cast<uint64_t>(s.guest_ips));
  append_number(out, "led", s.led);
  append_number(out, "gpio", s.gpio);
  append_number(out, "pc", s.pc);
  append_number(out, "hi", s.regs.hi);
  append_number(out, "lo", s.regs.lo);
  append_number(out, "status", s.regs.status);
  append_number(out, "cause", s.regs.cause);
  append_number(out, "epc", s.regs.epc);
  out += ",\"gpr\":[";
  for (unsigned r = 0; r < 32; ++r) {
    if (r) out.push_back(',');
    out += std::to_string(s.regs.gpr[r]);
  }
  out += ']';
  append_number(out, "skipped", skipped);
  append_number(out, "logBytes", log_bytes);
  append_progress(out, input);
  out += ",\"display\":[";
  for (size_t i = 0; i < s.display.size(); ++i) {
    if (i) out.push_back(',');
    // Display lines and UART output are raw guest bytes and go out as Latin-1, while the end text
    // is UTF-8.
    append_latin1_json(out, s.display[i]);
  }
  out += "],\"uart\":";
  append_latin1_json(out, uart);
  out += ",\"end\":";
  append_utf8_json(out, s.end);
  out += "}";
  return out;
}

std::string encode_memory(std::string_view query, uint32_t address,
                          std::span<const std::optional<uint8_t>> bytes) {
  std::string out = "{\"type\":\"memory\",\"query\":";
  append_utf8_json(out, query);
  append_number(out, "address", address);
  out += ",\"bytes\":[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    // A byte without a value is sent as null, so the index of each other byte still gives its
    // distance from the address.
    out += bytes[i] ? std::to_string(*bytes[i]) : "null";
  }
  out += "]}";
  return out;
}

// Has the same type and query as a successful answer, but an error member in place of address and
// bytes.
std::string encode_memory_error(std::string_view query, std::string_view error) {
  std::string out = "{\"type\":\"memory\",\"query\":";
  append_utf8_json(out, query);
  out += ",\"error\":";
  append_utf8_json(out, error);
  out += "}";
  return out;
}

std::string encode_alive() { return "{\"type\":\"alive\"}"; }

}  // namespace boardsim::panel
