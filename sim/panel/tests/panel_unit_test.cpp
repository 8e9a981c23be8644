// The panel's pure parts: the page's messages, the UART input queue, the
// access checks and the character display as drawn.
#include <gtest/gtest.h>

#include "auth.h"
#include "display_model.h"
#include "input_queue.h"
#include "protocol.h"

namespace boardsim::panel {
namespace {

TEST(Protocol, AcceptsEachCommand) {
  // The number after the command arrives as an unsigned count, so 25 is compared with 25u.
  const auto step = parse_command("step 25");
  ASSERT_TRUE(step.command);
  EXPECT_EQ(step.command->kind, CommandKind::Step);
  EXPECT_EQ(step.command->count, 25u);
  // A key message carries the offset of its first byte in the page's input, then two hex digits a
  // byte: 61 e4 0d are 'a', 0xe4 and CR. Bytes above 0x7f and control characters survive because
  // they travel as hex.
  const auto keys = parse_command("key 4096 61e40d");
  ASSERT_TRUE(keys.command);
  EXPECT_EQ(keys.command->kind, CommandKind::Keys);
  EXPECT_EQ(keys.command->offset, 4096u);
  EXPECT_EQ(keys.command->bytes, "a\xe4\r");
  // The parser takes a hex address or a symbol name and hands on the text as written. Looking a
  // name up is left to the receiver, so a well-formed name that no image has still parses.
  for (const char* what : {"0x40000010", "main", "_gp", "panel_pattern", "a.b$c"}) {
    const auto memory = parse_command(std::string("memory ") + what);
    ASSERT_TRUE(memory.command) << what;
    EXPECT_EQ(memory.command->kind, CommandKind::Memory);
    EXPECT_EQ(memory.command->bytes, what);
  }
  EXPECT_EQ(parse_command("pause").command->kind, CommandKind::Pause);
  EXPECT_EQ(parse_command("continue").command->kind, CommandKind::Continue);
  EXPECT_EQ(parse_command("reset").command->kind, CommandKind::Reset);
}

TEST(Protocol, DropsMalformedAndOversizedMessages) {
  // Two hex digits make one key, so this is the longest message still accepted. The case below
  // with two more digits is exactly one key over.
  const std::string max_keys = "key 0 " + std::string(2 * kMaxKeysPerMessage, 'a');
  EXPECT_TRUE(parse_command(max_keys).command);
  // The grammar is strict: lower case, one blank between fields, nothing after the last one. The
  // 20-digit step count does not fit 64 bits, so it shows that overflow is refused instead of
  // wrapping to a small count. The explicit length 6 keeps the NUL and the 'e' behind it in the
  // string. Oversized is expected just for the text beyond kMaxCommandBytes; a field beyond its
  // own limit is Malformed.
  const struct {
    std::string text;
    ParseError error;
  } cases[] = {
      {"", ParseError::Malformed},
      {"Pause", ParseError::Malformed},
      {"pause ", ParseError::Malformed},
      {"pause now", ParseError::Malformed},
      {"step", ParseError::Malformed},
      {"step 0", ParseError::Malformed},
      {"step -1", ParseError::Malformed},
      {"step 1000001", ParseError::Malformed},
      {"step 12x", ParseError::Malformed},
      {"step 99999999999999999999", ParseError::Malformed},
      {"key", ParseError::Malformed},
      {"key 61", ParseError::Malformed},
      {"key 0 6", ParseError::Malformed},
      {"key 0 6g", ParseError::Malformed},
      {"key 0  61", ParseError::Malformed},
      {"key -1 61", ParseError::Malformed},
      {"key x 61", ParseError::Malformed},
      {"key 0 " + std::string(2 * kMaxKeysPerMessage + 2, 'a'), ParseError::Malformed},
      {"memory", ParseError::Malformed},
      {"memory ", ParseError::Malformed},
      {"memory 0x", ParseError::Malformed},
      {"memory 0x123456789", ParseError::Malformed},
      {"memory 0xg0", ParseError::Malformed},
      {"memory 12", ParseError::Malformed},
      {"memory a b", ParseError::Malformed},
      {"memory a/b", ParseError::Malformed},
      {"memory " + std::string(kMaxMemoryQuery + 1, 'a'), ParseError::Malformed},
      {std::string("paus\0e", 6), ParseError::Malformed},
      {std::string(kMaxCommandBytes + 1, 'x'), ParseError::Oversized},
  };
  for (const auto& c : cases) {
    // The text is printed on failure because the cases share these two checks.
    const ParsedCommand p = parse_command(c.text);
    EXPECT_FALSE(p.command) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

TEST(Protocol, TextIsLatin1InJson) {
  std::string out;
  append_latin1_json(out, std::string("F\xfcr \"a\"\\\r\n\x1b\x7f\xff", 13));
  EXPECT_EQ(out, R"("F\u00fcr \"a\"\\\u000d\u000a\u001b\u007f\u00ff")");
}

TEST(Protocol, NamesAreUtf8InJson) {
  // Valid sequences pass through unchanged, while quotes, backslashes and control characters are
  // escaped. Each byte that belongs to no valid sequence becomes one U+FFFD (ef bf bd), so the two
  // bytes e6 b5 give two of them and the surrogate's three bytes give three. The literals are
  // split where a hex escape would otherwise swallow the next letter, as in \xbc followed by 'f'.
  const struct {
    std::string text, json;
  } cases[] = {
      {"pr\xc3\xbc"
       "fung-\xe6\xb5\x8b\xe8\xaf\x95.elf",
       "\"pr\xc3\xbc"
       "fung-\xe6\xb5\x8b\xe8\xaf\x95.elf\""},
      {"\xf0\x9f\x98\x80 \"q\"\\\n", "\"\xf0\x9f\x98\x80 \\\"q\\\"\\\\\\u000a\""},
      // Not UTF-8: a lone Latin-1 byte, a cut sequence, an overlong form, a surrogate.
      {"a\xfc"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xe6\xb5", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8_json(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

TEST(InputQueue, KeepsOrderTakesEachByteOnceAndRefusesWhatDoesNotFit) {
  InputQueue q;
  // A page that has offered nothing has no progress at all, which differs from a progress of zero.
  EXPECT_FALSE(q.progress("p"));
  EXPECT_EQ(q.offer("p", 0, "abc"), InputQueue::Offer::Taken);
  // Offset 1 overlaps what was taken: "bc" is already there, so just "de" is added and the page's
  // accepted count goes from 3 to 5.
  EXPECT_EQ(q.offer("p", 1, "bcde"), InputQueue::Offer::Taken);  // sent again after a reconnection
  // The next byte expected is number 5. Offset 7 would leave 5 and 6 missing, so the message is
  // refused and the count stays at 5.
  EXPECT_EQ(q.offer("p", 7, "x"), InputQueue::Offer::Gap);
  EXPECT_EQ(q.offer("o", 100, "12"), InputQueue::Offer::Taken);  // another page, counting from its own place
  std::string read;
  uint8_t b = 0;
  while (q.take(b)) read.push_back(static_cast<char>(b));
  // Both pages feed one queue in order of arrival, but each keeps its own counts: page "o" began
  // at 100 and has had two bytes read, hence 102.
  EXPECT_EQ(read, "abcde12");
  EXPECT_EQ(q.progress("p")->accepted, 5u);
  EXPECT_EQ(q.progress("p")->read, 5u);
  EXPECT_EQ(q.progress("o")->read, 102u);
  // Full: the whole message is refused, and taken once the guest has read enough.
  const std::string big(InputQueue::kCapacity - 1, 'z');
  // The queue is empty here, so this leaves room for one byte. The two-byte message does not fit,
  // and its refusal must not move the accepted count, or the page could not send it again at the
  // same offset. One take() then makes just enough room.
  EXPECT_EQ(q.offer("p", 5, big), InputQueue::Offer::Taken);
  EXPECT_EQ(q.offer("p", 5 + big.size(), "12"), InputQueue::Offer::Full);
  EXPECT_EQ(q.progress("p")->accepted, 5 + big.size());
  ASSERT_TRUE(q.take(b));
  EXPECT_EQ(q.offer("p", 5 + big.size(), "12"), InputQueue::Offer::Taken);
  // A reset drops what is left; it counts as read, so the page's window opens again.
  q.drop_all();
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_EQ(q.progress("p")->read, q.progress("p")->accepted);
  EXPECT_FALSE(q.take(b));
}

// Looks for fragments of the JSON instead of comparing the whole text, so the order of the fields
// may change without breaking the test.
TEST(Protocol, UpdateCarriesTheState) {
  Snapshot s;
  s.run = RunState::Paused;
  s.seq = 7;
  // Larger than 32 bits, to catch a counter cut short on its way into the JSON.
  s.instructions = 1234567890123ull;
  s.nanos = 49382716040ull;
  s.led = 0x78563412;
  s.display = {"ab", "c"};
  s.end = "exit status 0";
  s.waiting_for_input = true;
  s.regs.gpr[29] = 0x7fffeff0;
  s.regs.epc = 0x40000180;
  const std::string json = encode_update(s, "x\xe4", 3, 99, InputQueue::Progress{12, 10});
  EXPECT_NE(json.find(R"("run":"paused")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("instructions":1234567890123)"), std::string::npos) << json;
  // Registers and ports are plain unsigned decimals, without any swapping of bytes: 0x78563412 is
  // 2018915346.
  EXPECT_NE(json.find(R"("led":2018915346)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("nanos":49382716040)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("display":["ab","c"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("uart":"x\u00e4")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("skipped":3)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("end":"exit status 0")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("waiting":true)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("logBytes":99)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("input":{"accepted":12,"read":10})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("epc":1073742208)"), std::string::npos) << json;
  // The general registers end the array in order of their number: 0x7fffeff0 in register 29 is
  // 2147479536, and 30 and 31 are still zero.
  EXPECT_NE(json.find(",2147479536,0,0]"), std::string::npos) << json;  // sp, fp, ra
}

TEST(Access, TokenHostAndOrigin) {
  const AccessGate gate("0123abcd", 8123);
  // Stands for a request without an Origin header. That is accepted for a plain request but not
  // for a WebSocket, which must name the panel's own origin.
  const std::optional<std::string_view> none;
  const std::string_view own = "http://127.0.0.1:8123";
  const struct {
    std::string_view host;
    std::optional<std::string_view> origin;
    std::string_view target;
    bool websocket;
    Refusal expected;
  } cases[] = {
      {"127.0.0.1:8123", none, "/?token=0123abcd", false, Refusal::None},
      {"localhost:8123", none, "/xterm.js?a=1&token=0123abcd", false, Refusal::None},
      {"127.0.0.1:8123", own, "/ws?token=0123abcd", true, Refusal::None},
      {"127.0.0.1:8123", none, "/", false, Refusal::NoToken},
      {"127.0.0.1:8123", none, "/?token=", false, Refusal::NoToken},
      {"127.0.0.1:8123", none, "/?token=0123abcc", false, Refusal::NoToken},
      {"127.0.0.1:8123", none, "/?token=0123abcd0", false, Refusal::NoToken},
      {"127.0.0.1:8123", none, "/?xtoken=0123abcd", false, Refusal::NoToken},
      {"127.0.0.1:8123", none, "/ws?token=0123abcd", true, Refusal::ForeignOrigin},
      {"127.0.0.1:8123", "http://127.0.0.1:9999", "/ws?token=0123abcd", true, Refusal::ForeignOrigin},
      {"127.0.0.1:8123", "http://evil.example", "/?token=0123abcd", false, Refusal::ForeignOrigin},
      {"127.0.0.1:8123", "null", "/ws?token=0123abcd", true, Refusal::ForeignOrigin},
      {"evil.example:8123", none, "/?token=0123abcd", false, Refusal::BadHost},
      {"127.0.0.1", none, "/?token=0123abcd", false, Refusal::BadHost},
      {"", none, "/?token=0123abcd", false, Refusal::BadHost},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate.check(c.host, c.origin, c.target, c.websocket), c.expected) << c.host << " " << c.target;
  }
}

TEST(Access, TokensAreLongAndDiffer) {
  // 64 hex digits hold 32 bytes; lower case matters because they go into the URL and are compared
  // as text.
  const std::string a = make_token(), b = make_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// lines() returns rows filled with blanks to the full width, so expected rows are filled the same
// way. A row longer than kColumns would be cut.
std::vector<std::string> padded(std::vector<std::string> lines) {
  for (auto& l : lines) l.resize(DisplayModel::kColumns, ' ');
  return lines;
}

TEST(Display, DrawsLinesAsTheRuntimeWritesThem) {
  DisplayModel d;
  // The runtime's newline: CR LF, then the clear-line command (CR ESC [2K).
  const std::string newline = "\r\n\r\x1b[2K";
  d.feed("Hallo" + newline +
         "Gr\xfc\xdf"
         "e");
  EXPECT_EQ(d.lines(), padded({"Hallo",
                               "Gr\xfc\xdf"
                               "e",
                               "", ""}));
  // CR returns to the first column and the command empties the row. Without the clearing, the last
  // two letters of the old five-letter word would remain behind "neu".
  d.feed("\r\x1b[2Kneu");
  EXPECT_EQ(d.lines(), padded({"Hallo", "neu", "", ""}));
  // The cursor is on the second of four rows. The first two newlines reach the last row; the third
  // scrolls, and "Hallo" drops off the top.
  d.feed(newline + "3" + newline + "4" + newline + "5");
  EXPECT_EQ(d.lines(), padded({"neu", "3", "4", "5"}));
  // The x's overwrite the "5" and fill the row, so the y wraps to a new one and the display
  // scrolls once more.
  d.feed("\r" + std::string(DisplayModel::kColumns, 'x') + "y");
  EXPECT_EQ(d.lines(), padded({"3", "4", std::string(DisplayModel::kColumns, 'x'), "y"}));
  // After "y[1mz" the two backspaces move from column 5 to column 3 without erasing, so q replaces
  // the m and the z stays.
  d.feed("\x1b[1mz\b\bq");  // bytes after an ESC that do not clear the line are shown
  EXPECT_EQ(d.lines()[3], padded({"y[1qz"})[0]);
}

}  // namespace
}  // namespace boardsim::panel
