// A board as the command line's options describe it: the image read and
// loaded into a new machine, and a saved state resumed. The command line and
// the Python module both start their boards here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "elf_loader.h"
#include "machine.h"
#include "options.h"

namespace boardsim {

struct BoardImage {
  ElfImage elf;
  uint64_t fingerprint = 0;  // identifies the image in saved states and recordings
};

// The image at `path`, read and checked; nullopt with `error` = "PATH: why".
std::optional<BoardImage> read_board_image(const std::string& path, std::string& error);

// A new machine as `config` says with `image` loaded and, when `state_path`
// is not empty, the state saved there resumed; null with `error` =
// "--load-state PATH: why". Throws std::bad_alloc when the host cannot
// provide the board's RAM.
std::unique_ptr<Machine> start_machine(const MachineConfig& config, const BoardImage& image,
                                       const std::string& state_path, std::string& error);

// Applies the options given with --load-state to the loaded machine as they
// would have set up a fresh one: --irq-device adds the device, --clock-mhz
// and --real-time change the clock, whose timer reading goes on from the
// value the guest last saw (no jump, never backwards).
void apply_to_loaded_machine(Machine& machine, const Options& options);

struct BoardSetup {
  std::unique_ptr<Machine> machine;  // null when set-up failed
  BoardImage image;
  std::string error;        // one line, empty on success
  std::string failed_file;  // the image or state file the error is about
};

// Both steps for the options' image, machine configuration and saved state.
BoardSetup set_up_board(const Options& options);

}  // namespace boardsim
