// Runs each assembly test program to its end in blocks with host code, in
// blocks of the interpreter alone, and instruction by instruction in strict
// load-delay mode (which also proves the programs free of load-use hazards).
// A program ends with a0 = 0, or with the number of its first failing check.
#include <gtest/gtest.h>

#include "test_support.h"

namespace boardsim {
namespace {

struct Program {
  const char* name;
  bool irq_device = false;
  const char* input = "";
  const char* output = "";
};

const Program kPrograms[] = {
    {"alu"},
    {"muldiv"},
    {"branches"},
    {"loadstore"},
    {"exceptions"},
    {"interrupts", true},
    {"devices", false, "xy", "xy"},
    {"selfmod"},
    {"syscalls"},
};

struct Mode {
  const char* name;
  bool host_code, strict;
};
const Mode kModes[] = {{"blocks", true, false}, {"interpreted", false, false}, {"strict", true, true}};

class ProgramTest : public testing::TestWithParam<std::tuple<Program, Mode>> {};

TEST_P(ProgramTest, PassesEveryCheck) {
  const auto& [program, mode] = GetParam();
  MachineConfig config;
  config.irq_device = program.irq_device;
  config.host_code = mode.host_code;
  config.strict_load_delay = mode.strict;
  Machine m(config);
  test::StringLine line(program.input);
  m.devices().uart.attach(&line);
  m.load(test::read_image(program.name));
  const StopReason reason = m.run(10'000'000);
  ASSERT_EQ(reason, StopReason::Spin) << m.stop_detail() << " at pc 0x" << std::hex << m.cpu().pc;
  EXPECT_EQ(m.cpu().r[4], 0u) << "check number " << m.cpu().r[4] << " failed";
  EXPECT_EQ(line.output, program.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest,
                         testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kModes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST(Devices, PortAndDisplayOutputReachTheHost) {
  Machine m;
  test::StringLine line("xy");
  std::vector<uint32_t> leds, gpio;
  std::string display;
  m.devices().uart.attach(&line);
  m.devices().led.on_write = [&](uint32_t v) { leds.push_back(v); };
  m.devices().gpio.on_write = [&](uint32_t v) { gpio.push_back(v); };
  m.devices().display.on_output = [&](std::string_view s) { display += s; };
  m.load(test::read_image("devices"));
  ASSERT_EQ(m.run(1'000'000), StopReason::Spin);
  EXPECT_EQ(leds, (std::vector<uint32_t>{0x12, 0x3412, 0x563412, 0x78563412, 0xcafe0001}));
  EXPECT_EQ(gpio, (std::vector<uint32_t>{0xa1, 0xb2a1, 0xc3b2a1, 0xd4c3b2a1}));
  EXPECT_EQ(display, "A\r\x1b[2K");
}

}  // namespace
}  // namespace boardsim
