#include <gtest/gtest.h>
#include <sys/resource.h>

#include <type_traits>

#include "snapshot.h"
#include "test_support.h"

namespace boardsim {
namespace {

struct Snapshot {
  std::vector<uint32_t> words;
  uint64_t icount, cycles;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Machine& m) {
  const CpuState& s = m.cpu();
  Snapshot snap{std::vector<uint32_t>(s.r, s.r + 32), s.icount, s.cycles()};
  for (uint32_t v : {s.hi, s.lo, s.pc, s.cp0.status, s.cp0.cause(), s.cp0.epc, s.cp0.badvaddr})
    snap.words.push_back(v);
  return snap;
}

struct Outcome {
  Snapshot state;
  std::string output;
};

// Runs a program to its end; `next_limit` picks each successive stop.
template <class NextLimit>
Outcome run_in_pieces(const char* name, bool irq_device, const char* input, NextLimit next_limit) {
  MachineConfig config;
  config.irq_device = irq_device;
  Machine m(config);
  test::StringLine line(input);
  m.devices().uart.attach(&line);
  m.load(test::read_image(name));
  for (;;) {
    const StopReason r = m.run(next_limit(m.cpu().icount));
    if (r == StopReason::Spin) break;
    EXPECT_EQ(r, StopReason::Limit);
    if (r != StopReason::Limit) break;
  }
  return {snapshot(m), line.output};
}

// Stops after any instruction, delay slots included, resume exactly: the end
// state is the same however a run is cut up.
TEST(Machine, ResumesExactlyWhereverARunStops) {
  struct Case {
    const char* name;
    bool irq;
    const char* input;
  };
  for (const Case& c :
       {Case{"branches", false, ""}, Case{"exceptions", false, ""}, Case{"interrupts", true, ""},
        Case{"selfmod", false, ""}, Case{"devices", false, "xy"}}) {
    const Outcome whole = run_in_pieces(c.name, c.irq, c.input, [](uint64_t) { return UINT64_MAX; });
    uint32_t seed = 7;
    const Outcome pieces = run_in_pieces(c.name, c.irq, c.input, [&](uint64_t now) {
      seed = seed * 1103515245 + 12345;
      return now + 1 + (seed >> 16) % 23;
    });
    const Outcome single = run_in_pieces(c.name, c.irq, c.input, [](uint64_t now) { return now + 1; });
    EXPECT_EQ(whole.state.words[4], 0u) << c.name;
    EXPECT_TRUE(pieces.state == whole.state) << c.name;
    EXPECT_TRUE(single.state == whole.state) << c.name;
    EXPECT_EQ(pieces.output, whole.output) << c.name;
  }
}

TEST(Machine, StepMatchesRun) {
  Machine a, b;
  a.load(test::read_image("branches"));
  b.load(test::read_image("branches"));
  ASSERT_EQ(a.run(), StopReason::Spin);
  std::optional<StopReason> stop;
  for (int i = 0; i < 100000 && !stop; ++i) stop = b.step();
  EXPECT_EQ(stop, StopReason::Spin);
  EXPECT_TRUE(snapshot(a) == snapshot(b));
}

TEST(Machine, LimitStopsAtTheExactCount) {
  Machine m;
  uint32_t led = 0;
  m.devices().led.on_write = [&](uint32_t v) { led = v; };
  m.load(test::read_image("endless"));
  for (uint64_t limit : {1u, 2u, 1000u, 1001u, 250000u}) {
    EXPECT_EQ(m.run(limit), StopReason::Limit);
    EXPECT_EQ(m.cpu().icount, limit);
    // two set-up instructions, then addiu / b / sw (the store in the slot)
    EXPECT_EQ(led, limit < 2 ? 0 : (limit - 2) / 3);
  }
}

TEST(Machine, StrictModeReportsALoadUsedInItsDelaySlot) {
  Machine relaxed;
  relaxed.load(test::read_image("hazard"));
  EXPECT_EQ(relaxed.run(), StopReason::Spin);
  EXPECT_EQ(relaxed.cpu().r[4], 0u);  // interlocked: the loaded value is used

  MachineConfig config;
  config.strict_load_delay = true;
  Machine strict(config);
  strict.load(test::read_image("hazard"));
  EXPECT_EQ(strict.run(), StopReason::LoadDelayHazard);
  EXPECT_NE(strict.stop_detail().find("addu t2, t1, t1"), std::string::npos) << strict.stop_detail();
  EXPECT_NE(strict.stop_detail().find("t1 is used"), std::string::npos) << strict.stop_detail();

  // Tools drive step(), which must check just as run() does.
  Machine stepped(config);
  stepped.load(test::read_image("hazard"));
  std::optional<StopReason> stop;
  for (int n = 0; n < 1000 && !stop; ++n) stop = stepped.step();
  EXPECT_EQ(stop, StopReason::LoadDelayHazard);
  EXPECT_EQ(stepped.cpu().pc, strict.cpu().pc);
}

TEST(Machine, RunawayExceptionsEndInADiagnosedStop) {
  Machine m;
  m.load(test::read_image("runaway"));
  EXPECT_EQ(m.run(1'000'000), StopReason::Runaway);
  EXPECT_NE(m.stop_detail().find("AdEL at 0x40000180"), std::string::npos) << m.stop_detail();
}

TEST(Machine, WildJumpIntoEmptyMemoryEnds) {
  // No handler at the vector: empty RAM runs as no-ops up to the end of RAM,
  // faults, slides again and faults at the same place.
  Machine m;
  m.reset(0x7ff00000);
  EXPECT_EQ(m.run(), StopReason::Runaway);
  EXPECT_EQ(m.cpu().cp0.epc, 0x80000000u);
}

TEST(Machine, InputThatEndsWhileTheGuestWaitsStopsTheRun) {
  struct Case {
    const char* input;
    StopReason reason;
    uint32_t a0;
  };
  for (const Case& c : {Case{"ab\n", StopReason::Spin, 3}, Case{"ab", StopReason::InputExhausted, 0},
                        Case{"", StopReason::InputExhausted, 0}}) {
    Machine m;
    test::StringLine line(c.input);
    m.devices().uart.attach(&line);
    m.load(test::read_image("uart_wait"));
    EXPECT_EQ(m.run(10'000'000), c.reason) << c.input;
    EXPECT_EQ(line.output, c.input);
    if (c.reason == StopReason::Spin) {
      EXPECT_EQ(m.cpu().r[4], c.a0);
    }
  }
}

// A line whose input arrives later: Empty until bytes are added.
class LaterLine : public SerialLine {
 public:
  void transmit(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
  Rx receive(uint8_t& byte, bool wait) override {
    waited |= wait;
    if (input.empty()) return Rx::Empty;
    byte = static_cast<uint8_t>(input.front());
    input.erase(0, 1);
    return Rx::Byte;
  }
  std::string input, output;
  bool waited = false;
};

TEST(Machine, AGuestWaitingForInputStopsTheRunWhenAskedTo) {
  Machine m;
  LaterLine line;
  m.devices().uart.attach(&line);
  m.devices().uart.stop_when_waiting = true;
  m.load(test::read_image("uart_wait"));
  EXPECT_EQ(m.run(10'000'000), StopReason::WaitingForInput);
  const uint64_t waited_at = m.cpu().icount;
  EXPECT_LT(waited_at, 1000u);
  // Run again without input: it stops again at once, never blocking in the line.
  EXPECT_EQ(m.run(10'000'000), StopReason::WaitingForInput);
  EXPECT_LT(m.cpu().icount - waited_at, 20u);
  line.input = "ok\n";
  EXPECT_EQ(m.run(10'000'000), StopReason::Spin);
  EXPECT_EQ(line.output, "ok\n");
  EXPECT_FALSE(line.waited);
  // Stepping through the wait: each step is one instruction, the stop is reported by step() too.
  Machine s;
  LaterLine quiet;
  s.devices().uart.attach(&quiet);
  s.devices().uart.stop_when_waiting = true;
  s.load(test::read_image("uart_wait"));
  int waits = 0;
  for (int i = 0; i < 2000; ++i) waits += s.step() == StopReason::WaitingForInput;
  EXPECT_EQ(s.cpu().icount, 2000u);
  EXPECT_GT(waits, 0);
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Machine, RamIsPaidForOnlyWhereTouched) {
  const long before = peak_rss_kib();
  Machine m;
  ElfImage image;
  image.entry = 0x40000000;
  image.segments.push_back({0x40000000, {0x00, 0x00, 0x00, 0x00}, 0x30000000});  // 768 MiB of .bss
  m.load(image);
  ASSERT_TRUE(m.poke_bytes(0x7ffffff0, std::vector<uint8_t>(16, 0xAB)));
  EXPECT_EQ(m.peek_word(0x7ffffff0), 0xABABABABu);
  EXPECT_EQ(m.peek_word(0x6ffffff0), 0u);
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

// Every field the state walk lists, set to its own value, comes back from a
// state file unchanged, and a change of any one is seen by the comparison.
TEST(MachineState, EveryFieldSurvivesAStateFile) {
  MachineState state;
  uint64_t next = 0x0123456789abcdefull;
  const auto fill = [&](auto& field) {
    next = next * 6364136223846793005ull + 1442695040888963407ull;
    using T = std::remove_cvref_t<decltype(field)>;
    field = std::is_same_v<T, bool> ? T(true) : static_cast<T>(next >> 7);
  };
  visit_state(state, [&](const char*, auto& field) {
    if constexpr (std::is_array_v<std::remove_cvref_t<decltype(field)>>) {
      for (auto& element : field) fill(element);
    } else {
      fill(field);
    }
  });
  state.clock.real_time = false;  // else the clock reads the host's time anew
  state.clock.real_micros = 0;    // kept only under the real-time clock
  state.clock.hz = 25'000'000;

  Machine saved;
  saved.restore_state(state);
  ASSERT_EQ(first_difference(saved.save_state(), state), "");
  const std::string path = ::testing::TempDir() + "/every_field.state";
  ASSERT_EQ(save_state_file(saved, 7, path), "");
  Machine loaded;
  ASSERT_EQ(load_state_file(loaded, 7, path), "");
  EXPECT_EQ(first_difference(loaded.save_state(), state), "");

  MachineState changed = state;
  changed.devices.uart.close_polls ^= 1;
  EXPECT_EQ(first_difference(state, changed).rfind("uart polls after close: ", 0), 0u);
  changed = state;
  changed.cpu.r[5] ^= 4;
  EXPECT_EQ(first_difference(state, changed).rfind("r[5]: ", 0), 0u) << first_difference(state, changed);
}

}  // namespace
}  // namespace boardsim
