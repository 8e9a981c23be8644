/*
 * Saves a run's outside influences to a file, loads them back, and captures or replays them while
 * the machine runs. Recorder and Player both sit on the UART line and on the clock's real-time
 * filter. Recorder appends to a Recording, and Player serves the same events by poll number and
 * the clock readings in order. Both must count every receive call alike, or input would reach the
 * guest at the wrong poll. The file is a fixed sequence of fields with a checksum at the end, so
 * writer and reader have to change together.
 */
#include "recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_codec.h"

namespace boardsim::recording {
namespace {

constexpr char kMagic[16] = "BOARDSIM-RECORD";  // 15 characters, zero padded
constexpr uint32_t kFormatVersion = 1;
// The size of one event in the file, 20 bytes, not sizeof(InputEvent), which may include padding.
constexpr size_t kInputEventBytes = 8 + 8 + 4;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

void write_settings(ByteWriter& w, const RunSettings& s) {
  w.u32(s.clock_hz);
  w.u8(s.real_time);
  w.u8(s.irq_device);
  w.u8(s.strict_load_delay);
  // The flag keeps a limit of 0 apart from no limit. The value is written in both cases, so the
  // settings have the same length either way.
  w.u8(s.max_instructions.has_value());
  w.u64(s.max_instructions.value_or(0));
}

RunSettings read_settings(ByteReader& r) {
  RunSettings s;
  s.clock_hz = r.u32();
  s.real_time = r.flag();
  s.irq_device = r.flag();
  s.strict_load_delay = r.flag();
  const bool limited = r.flag();
  // Read even when the flag is off, to keep the reader in step with write_settings().
  const uint64_t limit = r.u64();
  if (limited) s.max_instructions = limit;
  return s;
}

}  // namespace

std::string write_recording(const Recording& rec, const std::string& path) {
  ByteWriter w;
  w.bytes(kMagic, sizeof kMagic);
  w.u32(kFormatVersion);
  w.u64(rec.image);
  write_settings(w, rec.settings);
  w.u64(rec.input.size());
  for (const InputEvent& e : rec.input) {
    w.u64(e.poll);
    w.u64(e.icount);
    w.u32(e.value);
  }
  w.u64(rec.clock.size());
  for (uint64_t reading : rec.clock) w.u64(reading);
  w.u64(rec.end.icount);
  w.u64(rec.end.cycles);
  w.u32(static_cast<uint32_t>(rec.end.status));
  w.u8(rec.end.cut);
  w.u8(static_cast<uint8_t>(rec.end.signal));
  // The sum covers all bytes before it, the magic included, because it is computed before its own
  // eight bytes are appended.
  w.u64(fnv1a(w.out.data(), w.out.size()));
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return std::string("cannot open for writing: ") + std::strerror(errno);
  const bool written = std::fwrite(w.out.data(), 1, w.out.size(), f.get()) == w.out.size();
  // Saved at once because fclose may overwrite errno.
  const int error = errno;
  // Buffered data may reach the disk only at fclose, so its result counts as well. It stands first
  // in the condition to run even after a short write, and release() keeps FileCloser from closing
  // the file twice.
  if (std::fclose(f.release()) != 0 || !written)
    return std::string("cannot write: ") + std::strerror(written ? errno : error);
  return "";
}

// Fills a local Recording and moves it out only after the last check, so rec is unchanged on any
// error. The version is checked before the fields whose layout depends on it.
std::string read_recording(const std::string& path, uint64_t image, Recording& rec) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::string("cannot open: ") + std::strerror(errno);
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;)
    data.insert(data.end(), chunk, chunk + n);
  if (std::ferror(f.get())) return std::string("cannot read: ") + std::strerror(errno);
  ByteReader r(data.data(), data.size());
  char magic[sizeof kMagic] = {};
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
    return "not a boardsim recording";
  const uint32_t version = r.u32();
  if (!r.ok()) return "truncated recording";
  if (version != kFormatVersion)
    return "recording format version " + std::to_string(version) + ", this boardsim reads version " +
           std::to_string(kFormatVersion);
  Recording got;
  got.image = r.u64();
  got.settings = read_settings(r);
  const uint64_t inputs = r.u64();
  // Bounds the count by the bytes left before the loop grows the vector: with 100 bytes left, at
  // most 5 events pass. Dividing avoids the overflow that multiplying a huge corrupt count could
  // cause.
  if (inputs > r.left() / kInputEventBytes) return "truncated or corrupt recording";
  for (uint64_t i = 0; i < inputs; ++i) {
    InputEvent e{};
    e.poll = r.u64();
    e.icount = r.u64();
    e.value = r.u32();
    got.input.push_back(e);
  }
  const uint64_t readings = r.u64();
  if (readings > r.left() / 8) return "truncated or corrupt recording";
  for (uint64_t i = 0; i < readings; ++i) got.clock.push_back(r.u64());
  got.end.icount = r.u64();
  got.end.cycles = r.u64();
  got.end.status = static_cast<int>(r.u32());
  got.end.cut = r.flag();
  got.end.signal = r.u8();
  // Taken before the checksum is read, so it is the same length the writer summed.
  const size_t body = data.size() - r.left();
  const uint64_t checksum = r.u64();
  if (!r.ok()) return "truncated recording";
  // Bytes after the checksum are rejected too, under the same message.
  if (r.left() != 0 || checksum != fnv1a(data.data(), body)) return "corrupt recording (checksum mismatch)";
  if (got.image != image) return "recorded from another image";
  rec = std::move(got);
  return "";
}

Recorder::Recorder(Machine& machine, SerialLine* host, Recording& recording)
    : m_(machine), host_(host), recording_(recording) {
  // Stores each live reading and hands it on unchanged, so recording does not alter what the guest
  // sees.
  m_.clock().real_time_filter = [this](uint64_t live) {
    recording_.clock.push_back(live);
    return live;
  };
}

// The filter captures this, so it must not outlive the object. Player does the same.
Recorder::~Recorder() { m_.clock().real_time_filter = nullptr; }

SerialLine::Rx Recorder::receive(uint8_t& byte, bool wait) {
  // Empty polls are counted but not stored. If polls 0 and 1 find nothing and poll 2 finds 0x41,
  // the one event has poll 2, and Player answers Empty twice before giving 0x41.
  const uint64_t poll = polls_++;
  const Rx rx = host_->receive(byte, wait);
  if (rx == Rx::Byte) recording_.input.push_back({poll, m_.cpu().icount, byte});
  if (rx == Rx::Closed) recording_.input.push_back({poll, m_.cpu().icount, InputEvent::kClosed});
  return rx;
}

Player::Player(Machine& machine, SerialLine* output, const Recording& recording)
    : m_(machine), output_(output), recording_(recording) {
  // The live reading is ignored, so a replay does not depend on the host's time.
  m_.clock().real_time_filter = [this](uint64_t) { return clock_reading(); };
}

Player::~Player() { m_.clock().real_time_filter = nullptr; }

SerialLine::Rx Player::receive(uint8_t& byte, bool) {
  const uint64_t poll = polls_++;
  const std::vector<InputEvent>& input = recording_.input;
  if (next_input_ >= input.size() || input[next_input_].poll != poll) return Rx::Empty;
  const InputEvent& e = input[next_input_++];
  // Only the first divergence is kept, as later ones may just follow from it. The recorded input
  // is still delivered and the run goes on.
  if (e.icount != m_.cpu().icount && divergence_.empty()) {
    divergence_ = "UART poll " + std::to_string(poll) + " came at instruction " +
                  std::to_string(m_.cpu().icount) + ", recorded at " + std::to_string(e.icount);
  }
  if (e.value == InputEvent::kClosed) return Rx::Closed;
  byte = static_cast<uint8_t>(e.value);
  return Rx::Byte;
}

uint64_t Player::clock_reading() {
  const std::vector<uint64_t>& clock = recording_.clock;
  if (next_clock_ < clock.size()) return clock[next_clock_++];
  if (divergence_.empty()) divergence_ = "the guest read the clock more often than recorded";
  // With the readings used up, repeats the last one, so the time does not jump back; 0 if none was
  // recorded.
  return clock.empty() ? 0 : clock.back();
}

// An earlier divergence takes precedence over the end state. Otherwise instruction count, cycles
// and status must all agree; cut and signal are not compared.
std::string Player::compare_end(const RunEnd& replayed) const {
  if (!divergence_.empty()) return divergence_;
  const RunEnd& recorded = recording_.end;
  if (replayed.icount == recorded.icount && replayed.cycles == recorded.cycles &&
      replayed.status == recorded.status)
    return "";
  return "the replay ended at instruction " + std::to_string(replayed.icount) + ", cycle " +
         std::to_string(replayed.cycles) + " with status " + std::to_string(replayed.status) +
         "; the recorded run at instruction " + std::to_string(recorded.icount) + ", cycle " +
         std::to_string(recorded.cycles) + " with status " + std::to_string(recorded.status);
}

}  // namespace boardsim::recording
