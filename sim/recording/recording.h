// Recordings of whole runs: everything from outside that made a run what it
// was, so that it can be replayed later, elsewhere, exactly (--record,
// --replay).
//
// A run of the board is a function of its image, the options that change
// behaviour, the UART input (which byte the guest found at which receive
// poll) and, under --real-time, the clock readings. Everything else follows
// from those. A run stopped from outside (Ctrl-C, a failed output) is
// recorded with the instruction it stopped at, and its replay stops there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"

namespace boardsim::recording {

// The options that change what a run does.
struct RunSettings {
  uint32_t clock_hz = Clock::kDefaultHz;
  bool real_time = false;
  bool irq_device = false;
  bool strict_load_delay = false;
  std::optional<uint64_t> max_instructions;
};

// What the guest found at one receive poll of the UART: a byte, or the end
// of the input. Polls that found nothing are not kept.
struct InputEvent {
  static constexpr uint32_t kClosed = 0x100;
  uint64_t poll;    // polls before this one in the run
  uint64_t icount;  // instructions completed when it was made
  uint32_t value;   // the byte, or kClosed
  bool operator==(const InputEvent&) const = default;
};

struct RunEnd {
  uint64_t icount = 0, cycles = 0;
  int status = 0;
  // Stopped from outside at `icount` (a signal, a failed output): the
  // replay stops there too.
  bool cut = false;
  int signal = 0;  // the signal that stopped it, 0 for none
};

struct Recording {
  uint64_t image = 0;  // image_fingerprint() of the image the run started from
  RunSettings settings;
  std::vector<InputEvent> input;
  std::vector<uint64_t> clock;  // real-time clock readings in microseconds, in order
  RunEnd end;
};

// Both return an empty string on success, else a one-line reason.
std::string write_recording(const Recording& recording, const std::string& path);
std::string read_recording(const std::string& path, uint64_t image, Recording& recording);

// Between the UART and the host's line: passes everything through and
// notes the input and the real-time clock readings.
class Recorder : public SerialLine {
 public:
  Recorder(Machine& machine, SerialLine* host, Recording& recording);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void transmit(uint8_t byte) override { host_->transmit(byte); }
  void flush() override { host_->flush(); }
  Rx receive(uint8_t& byte, bool wait) override;

 private:
  Machine& m_;
  SerialLine* host_;
  Recording& recording_;
  uint64_t polls_ = 0;
};

// In place of the host's input: the UART input and clock readings of a
// recording; output goes to `output`. Notes where the run leaves the
// recording (a poll at another instruction than recorded).
class Player : public SerialLine {
 public:
  Player(Machine& machine, SerialLine* output, const Recording& recording);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void transmit(uint8_t byte) override { output_->transmit(byte); }
  void flush() override { output_->flush(); }
  Rx receive(uint8_t& byte, bool wait) override;
  // Empty while the run follows the recording.
  const std::string& divergence() const { return divergence_; }
  // The run, with everything that was recorded replayed, and the
  // recording's end: empty when they agree.
  std::string compare_end(const RunEnd& replayed) const;

 private:
  uint64_t clock_reading();

  Machine& m_;
  SerialLine* output_;
  const Recording& recording_;
  uint64_t polls_ = 0;
  size_t next_input_ = 0, next_clock_ = 0;
  std::string divergence_;
};

}  // namespace boardsim::recording
