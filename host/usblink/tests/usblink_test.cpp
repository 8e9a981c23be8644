// usblink end to end: the real binary and libusb 0.1 against the board's
// device side emulated at the usbfs boundary.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "emulated_usb.h"
#include "usblink_runner.h"

namespace usblink_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::uint32_t link_test_length = 0x40000;
constexpr int exit_step_failed = 1;
constexpr int exit_no_board = 2;
// libusb 0.1 opens each node twice while enumerating: for the descriptors and
// for its hub query.
constexpr int opens_by_enumeration = 2;

// Stands for a "Data rate" line, whose figure depends on the machine.
const std::string rate = "<data rate>";

const std::string header = "bus/device idVendor/idProduct";
const std::string no_board = "- Unable to find device 04B4/7200";

const Lines board_descriptor_lines = {
    " wTotalLength: 32",  " bNumInterfaces: 1",     " bConfigurationValue: 1", " iConfiguration: 0",
    " bmAttributes: 80h", " MaxPower: 50",          " bInterfaceNumber: 0",    " bAlternateSetting: 0",
    " bNumEndpoints: 2",  " bInterfaceClass: 255",  " bInterfaceSubClass: 0",  " bInterfaceProtocol: 0",
    " iInterface: 0",     " bEndpointAddress: 01h", " bmAttributes: 02h",      " wMaxPacketSize: 512",
    " bInterval: 0",      " bRefresh: 0",           " bSynchAddress: 0",       " bEndpointAddress: 82h",
    " bmAttributes: 02h", " wMaxPacketSize: 512",   " bInterval: 0",           " bRefresh: 0",
    " bSynchAddress: 0"};

struct Address {
  int bus;
  int address;
  bool operator==(const Address&) const = default;
};

std::string listing_line(Address at, const DeviceLayout& descriptors) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d/%03d %04X/%04X", at.bus, at.address, descriptors.vendor,
                descriptors.product);
  return text;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void expect_output(const Lines& actual, const Lines& expected) {
  static const std::regex rate_line(R"(Data rate: [0-9]+\.[0-9]{2} kbyte/s)");
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    same = expected[i] == rate ? std::regex_match(actual[i], rate_line) : actual[i] == expected[i];
  }
  EXPECT_TRUE(same) << "printed:\n" << joined(actual) << "expected:\n" << joined(expected);
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::uint8_t> flash_image(std::size_t received) {
  std::vector<std::uint8_t> image(flash_size, 0);
  for (std::size_t i = 0; i < received; ++i) image[i] = pattern_byte(i);
  return image;
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// The steps after the board's descriptors when everything works.
struct StepLines {
  Lines configure = {};
  Lines command1 = {"Send command 1", rate};
  Lines command2 = {"Send command 2", "Read command 2", "Received 262144 bytes", rate};
  Lines flash = {"Read Flash", "Received 8388608 bytes", rate};
  Lines close = {"Close"};

  Lines all() const { return concat({configure, command1, command2, flash, close}); }
};

// A board alone on the bus, as most tests want it.
struct SingleBoard {
  explicit SingleBoard(BoardFaults faults = {}, bool refuse_open = false) : board(std::move(faults)) {
    usb.add_device(
        {.bus = 1, .address = 2, .descriptors = board_layout(), .board = &board, .refuse_open = refuse_open});
  }
  Lines expected(const StepLines& steps) const {
    return concat({{header, "001/002 04B4/7200"}, board_descriptor_lines, steps.all()});
  }
  BoardDevice board;
  EmulatedUsb usb;
  WorkFolder folder;
};

TEST(UsblinkFullRun, ListsSendsReadsAndSavesTheFlash) {
  SingleBoard setup;
  write_file(fs::path(setup.folder.path()) / "flash.bin", "an older, shorter image");

  const UsblinkRun run = run_usblink(setup.folder);

  expect_output(run.lines, setup.expected({}));
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_TRUE(run.flash.has_value());
  EXPECT_TRUE(*run.flash == flash_image(flash_size)) << "flash.bin differs from what the board sent";
  EXPECT_TRUE(run.leftover_files.empty());

  const std::vector<ReceivedCommand> commands = setup.board.commands();
  const std::vector<std::array<std::uint8_t, 12>> expected_blocks = {
      {0xAA, 0x55, 0x47, 0xC2, 1, 0, 0, 0, 0x00, 0x00, 0x04, 0x00},
      {0xAA, 0x55, 0x47, 0xC2, 2, 0, 0, 0, 0x00, 0x00, 0x04, 0x00},
      {0xAA, 0x55, 0x47, 0xC2, 3, 0, 0, 0, 0x00, 0x00, 0x80, 0x00}};
  ASSERT_EQ(commands.size(), expected_blocks.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].bytes, expected_blocks[i]) << "command block " << i + 1;
  }
  EXPECT_EQ(setup.board.command1_bytes(), link_test_length);
  EXPECT_TRUE(setup.board.command1_data_all_zero());
  EXPECT_EQ(setup.board.configuration(), 1u);
}

struct FailureCase {
  const char* name;
  BoardFaults faults;
  StepLines steps;
  bool flash_received = true;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UsblinkFailure : public testing::TestWithParam<FailureCase> {};

// Every failing call is reported and the run goes on; only the exit status
// remembers it.
TEST_P(UsblinkFailure, IsReportedAndTheRunCarriesOn) {
  const FailureCase& c = GetParam();
  SingleBoard setup(c.faults);

  const UsblinkRun run = run_usblink(setup.folder);

  expect_output(run.lines, setup.expected(c.steps));
  EXPECT_EQ(run.exit_status, exit_step_failed);
  ASSERT_TRUE(run.flash.has_value());
  EXPECT_TRUE(*run.flash == flash_image(c.flash_received ? flash_size : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UsblinkFailure,
    testing::Values(
        FailureCase{.name = "SetConfiguration",
                    .faults = {.set_configuration = true},
                    .steps = {.configure = {"- Unable to set configuration"}}},
        FailureCase{.name = "ClaimInterface",
                    .faults = {.claim_interface = true},
                    .steps = {.configure = {"- Unable to claim interface"}}},
        FailureCase{.name = "ReleaseInterface",
                    .faults = {.release_interface = true},
                    .steps = {.close = {"- Unable to release interface", "Close"}}},
        // The board then also refuses the data that follows the refused block.
        FailureCase{.name = "Command1Block",
                    .faults = {.command_blocks = {1}},
                    .steps = {.command1 = {"Send command 1", "- Unable to send", "- Unable to send", rate}}},
        FailureCase{.name = "Command1Data",
                    .faults = {.data_phases = {1}},
                    .steps = {.command1 = {"Send command 1", "- Unable to send", rate}}},
        FailureCase{.name = "Command2Block",
                    .faults = {.command_blocks = {2}},
                    .steps = {.command2 = {"Send command 2", "- Unable to send", "Read command 2",
                                           "- Unable to receive"}}},
        FailureCase{.name = "Command2Data",
                    .faults = {.data_phases = {2}},
                    .steps = {.command2 = {"Send command 2", "Read command 2", "- Unable to receive"}}},
        FailureCase{.name = "Command3Block",
                    .faults = {.command_blocks = {3}},
                    .steps = {.flash = {"Read Flash", "- Unable to send", "- Unable to receive"}},
                    .flash_received = false},
        FailureCase{.name = "Command3Data",
                    .faults = {.data_phases = {3}},
                    .steps = {.flash = {"Read Flash", "- Unable to receive"}},
                    .flash_received = false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A board that sends only part of its flash: the count shows it, the rest of
// the file is zeros, and a successful short read is no failure. One length
// ends in a short packet, the other on a packet boundary (a zero-length packet).
TEST(UsblinkShortFlash, KeepsZerosAfterTheReceivedPart) {
  for (const std::size_t sent : {std::size_t{0x100000 + 1000}, std::size_t{0x100000}}) {
    SCOPED_TRACE(sent);
    SingleBoard setup({.flash_bytes = sent});

    const UsblinkRun run = run_usblink(setup.folder);

    expect_output(
        run.lines,
        setup.expected({.flash = {"Read Flash", "Received " + std::to_string(sent) + " bytes", rate}}));
    EXPECT_EQ(run.exit_status, 0);
    ASSERT_TRUE(run.flash.has_value());
    EXPECT_TRUE(*run.flash == flash_image(sent));
  }
}

// With a clock that moves a quarter of a second between the readings around
// each transfer, the rates are exact: KiB per second of the requested
// length, even when the board sends less than that.
TEST(UsblinkRates, ComeFromTheRequestedLength) {
  const std::size_t sent = 0x100000 + 1000;
  SingleBoard setup({.flash_bytes = sent});

  const UsblinkRun run = run_usblink(setup.folder, {.clock_step_us = 250000});

  const Lines lines = setup.expected({.command1 = {"Send command 1", "Data rate: 1024.00 kbyte/s"},
                                      .command2 = {"Send command 2", "Read command 2",
                                                   "Received 262144 bytes", "Data rate: 1024.00 kbyte/s"},
                                      .flash = {"Read Flash", "Received " + std::to_string(sent) + " bytes",
                                                "Data rate: 32768.00 kbyte/s"}});
  EXPECT_EQ(run.lines, lines);
  EXPECT_EQ(run.exit_status, 0);
}

TEST(UsblinkFlashFile, UnwritableIsReportedAndLeavesNoTemporaryFile) {
  SingleBoard setup;
  fs::create_directory(fs::path(setup.folder.path()) / "flash.bin");

  const UsblinkRun run = run_usblink(setup.folder);

  expect_output(run.lines, setup.expected({.flash = {"Read Flash", "Received 8388608 bytes", rate,
                                                     "- Unable to write ./flash.bin"}}));
  EXPECT_EQ(run.exit_status, exit_step_failed);
  EXPECT_EQ(run.leftover_files, Lines{"flash.bin"});
}

// A write that fails part-way (the child may write no more than 1 MiB of the
// 8 MiB): the old flash.bin survives byte for byte, no temporary file is left.
TEST(UsblinkFlashFile, WriteFailingPartWayKeepsTheOldFile) {
  SingleBoard setup;
  write_file(fs::path(setup.folder.path()) / "flash.bin", "an older image");

  const UsblinkRun run = run_usblink(setup.folder, {.file_size_limit = 1 << 20});

  expect_output(run.lines, setup.expected({.flash = {"Read Flash", "Received 8388608 bytes", rate,
                                                     "- Unable to write ./flash.bin"}}));
  EXPECT_EQ(run.exit_status, exit_step_failed);
  ASSERT_TRUE(run.flash.has_value());
  EXPECT_EQ(std::string(run.flash->begin(), run.flash->end()), "an older image");
  EXPECT_EQ(run.leftover_files, Lines{});
}

// A new flash.bin gets 0666 less the umask; a replaced one keeps its bits.
TEST(UsblinkFlashFile, PermissionsComeFromTheUmaskOrTheReplacedFile) {
  const struct {
    int existing_mode;  // -1: no flash.bin before the run
    int umask;
    int mode;
  } cases[] = {
      {-1, 022, 0644}, {-1, 027, 0640}, {-1, 0, 0666}, {0600, 022, 0600}, {0604, 077, 0604},
  };
  for (const auto& c : cases) {
    SingleBoard setup;
    const fs::path flash = fs::path(setup.folder.path()) / "flash.bin";
    if (c.existing_mode >= 0) {
      write_file(flash, "old");
      ::chmod(flash.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    const UsblinkRun run = run_usblink(setup.folder, {.umask = c.umask});
    struct stat st {};
    ASSERT_EQ(::stat(flash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode))
        << "existing mode " << std::oct << c.existing_mode << ", umask " << c.umask;
    EXPECT_EQ(run.exit_status, 0);
  }
}

// A symbolic link named flash.bin is written through, also when the file it
// names does not exist yet; the link itself stays as it was.
TEST(UsblinkFlashFile, SymbolicLinkIsWrittenThrough) {
  for (const bool target_exists : {true, false}) {
    SingleBoard setup;
    const fs::path folder = setup.folder.path();
    fs::create_directory(folder / "images");
    if (target_exists) write_file(folder / "images" / "board.bin", "old");
    fs::create_symlink("images/board.bin", folder / "flash.bin");

    const UsblinkRun run = run_usblink(setup.folder);

    expect_output(run.lines, setup.expected({}));
    EXPECT_EQ(run.exit_status, 0);
    ASSERT_TRUE(fs::is_symlink(folder / "flash.bin")) << "target existed: " << target_exists;
    EXPECT_EQ(fs::read_symlink(folder / "flash.bin"), "images/board.bin");
    ASSERT_TRUE(run.flash.has_value());
    EXPECT_TRUE(*run.flash == flash_image(flash_size));
    EXPECT_EQ(folder_listing(folder / "images"), Lines{"board.bin"});
  }
}

// libusb 0.1 hands out a handle even when the device node cannot be opened
// (for want of permission, say), so the board is selected and every call on
// it fails: each is reported, and the run ends in failure.
TEST(UsblinkUnopenableBoard, ReportsEveryFailedCall) {
  SingleBoard setup({}, true);

  const UsblinkRun run = run_usblink(setup.folder);

  expect_output(run.lines,
                setup.expected({.configure = {"- Unable to set configuration", "- Unable to claim interface"},
                                .command1 = {"Send command 1", "- Unable to send", "- Unable to send", rate},
                                .command2 = {"Send command 2", "- Unable to send", "Read command 2",
                                             "- Unable to receive"},
                                .flash = {"Read Flash", "- Unable to send", "- Unable to receive"},
                                .close = {"- Unable to release interface", "Close"}}));
  EXPECT_EQ(run.exit_status, exit_step_failed);
  EXPECT_TRUE(setup.board.commands().empty());
  ASSERT_TRUE(run.flash.has_value());
  EXPECT_TRUE(*run.flash == flash_image(0));
}

// Without the transfer buffer the link test is left out (so no command waits
// for data that never comes); without the flash buffer the flash read and the
// file are.
TEST(UsblinkAllocation, FailureIsReportedAndItsStepsLeftOut) {
  struct Case {
    std::size_t size;
    Lines early;
    StepLines steps;
    std::vector<std::uint32_t> commands;
  };
  const Case cases[] = {
      {link_test_length,
       {"- Unable to allocate the 262144-byte transfer buffer"},
       {.command1 = {}, .command2 = {}},
       {3}},
      {flash_size,
       {},
       {.flash = {"Read Flash", "- Unable to allocate the 8388608-byte flash buffer"}},
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SingleBoard setup;

    const UsblinkRun run = run_usblink(setup.folder, {.fail_allocation_of = c.size});

    expect_output(run.lines,
                  concat({{header}, c.early, {"001/002 04B4/7200"}, board_descriptor_lines, c.steps.all()}));
    EXPECT_EQ(run.exit_status, exit_step_failed);
    std::vector<std::uint32_t> commands;
    for (const ReceivedCommand& command : setup.board.commands()) commands.push_back(command.command());
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(run.flash.has_value(), c.size != flash_size);
  }
}

TEST(UsblinkNoDevice, ReportsItAndLeavesTheFlashFileAlone) {
  EmulatedUsb usb;
  WorkFolder folder;
  const UsblinkRun run = run_usblink(folder);
  expect_output(run.lines, {header, no_board});
  EXPECT_EQ(run.exit_status, exit_no_board);
  EXPECT_FALSE(run.flash.has_value());
  EXPECT_TRUE(run.leftover_files.empty());

  write_file(fs::path(folder.path()) / "flash.bin", "kept");
  const UsblinkRun again = run_usblink(folder);
  EXPECT_EQ(again.exit_status, exit_no_board);
  ASSERT_TRUE(again.flash.has_value());
  EXPECT_EQ(std::string(again.flash->begin(), again.flash->end()), "kept");
}

// Listing over several buses. The order of the list follows the device
// folders as the library reads them, which depends on the file system, so it
// is first learnt from a run without the board.
class UsblinkListing : public testing::Test {
 protected:
  const std::vector<Address> nodes = {{1, 1}, {1, 4}, {1, 7}, {2, 1}, {2, 3}};

  static DeviceLayout other_at(Address at) {
    return other_device_layout(0x1000 + static_cast<std::uint16_t>(at.bus),
                               static_cast<std::uint16_t>(at.address));
  }

  // Runs usblink on the nodes without a board: it must list them all, each
  // once, and report that the board is missing.
  std::vector<Address> learn_order() {
    EmulatedUsb usb;
    for (Address at : nodes)
      usb.add_device({.bus = at.bus, .address = at.address, .descriptors = other_at(at)});
    WorkFolder folder;
    const UsblinkRun run = run_usblink(folder);
    EXPECT_EQ(run.exit_status, exit_no_board);
    EXPECT_FALSE(run.flash.has_value());

    std::vector<Address> order;
    for (std::size_t i = 1; i + 1 < run.lines.size(); ++i) {
      for (Address at : nodes) {
        if (run.lines[i] == listing_line(at, other_at(at))) order.push_back(at);
      }
    }
    EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), nodes.begin(), nodes.end()))
        << joined(run.lines);
    if (!run.lines.empty()) {
      EXPECT_EQ(run.lines.front(), header);
      EXPECT_EQ(run.lines.back(), no_board);
    }
    EXPECT_EQ(run.lines.size(), nodes.size() + 2);
    return order;
  }
};

TEST_F(UsblinkListing, ListsEveryDeviceUpToTheBoardAndClosesThem) {
  const std::vector<Address> order = learn_order();
  ASSERT_EQ(order.size(), nodes.size());
  const Address board_at = order.back();
  const Address refusing = order[1];

  BoardDevice board;
  EmulatedUsb usb;
  for (Address at : nodes) {
    if (at == board_at) {
      usb.add_device({.bus = at.bus, .address = at.address, .descriptors = board_layout(), .board = &board});
    } else {
      usb.add_device(
          {.bus = at.bus, .address = at.address, .descriptors = other_at(at), .refuse_open = at == refusing});
    }
  }
  WorkFolder folder;

  const UsblinkRun run = run_usblink(folder);

  Lines listing = {header};
  for (Address at : order) {
    listing.push_back(listing_line(at, at == board_at ? board_layout() : other_at(at)));
  }
  expect_output(run.lines, concat({listing, board_descriptor_lines, StepLines{}.all()}));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(usb.others_open_at_release(), 0) << "devices opened during the search stay open";
}

TEST_F(UsblinkListing, StopsAtTheBoardWhenItComesFirst) {
  const std::vector<Address> order = learn_order();
  ASSERT_EQ(order.size(), nodes.size());
  const Address board_at = order.front();

  BoardDevice board;
  EmulatedUsb usb;
  for (Address at : nodes) {
    usb.add_device(at == board_at ? EmulatedDeviceSetup{.bus = at.bus,
                                                        .address = at.address,
                                                        .descriptors = board_layout(),
                                                        .board = &board}
                                  : EmulatedDeviceSetup{
                                        .bus = at.bus, .address = at.address, .descriptors = other_at(at)});
  }
  WorkFolder folder;

  const UsblinkRun run = run_usblink(folder);

  expect_output(
      run.lines,
      concat({{header, listing_line(board_at, board_layout())}, board_descriptor_lines, StepLines{}.all()}));
  EXPECT_EQ(run.exit_status, 0);
  const Address later = order.back();
  EXPECT_EQ(usb.opens(later.bus, later.address), opens_by_enumeration)
      << "a device after the board was opened";
}

}  // namespace
}  // namespace usblink_test
