/*
 * Builds a machine in steps that callers can also take one by one: read the image, load it into a
 * new machine, resume a saved state, then apply the options that override that state. A failed
 * step leaves a one-line error and no machine.
 */
#include "board_setup.h"

#include "snapshot.h"

namespace boardsim {

std::optional<BoardImage> read_board_image(const std::string& path, std::string& error) {
  ElfResult elf = read_elf_file(path);
  if (!elf.ok()) {
    error = path + ": " + elf.error;
    return std::nullopt;
  }
  // Has to be taken before the next line moves the image away.
  const uint64_t fingerprint = image_fingerprint(elf.image);
  return BoardImage{std::move(elf.image), fingerprint};
}

std::unique_ptr<Machine> start_machine(const MachineConfig& config, const BoardImage& image,
                                       const std::string& state_path, std::string& error) {
  auto machine = std::make_unique<Machine>(config);
  machine->load(image.elf);
  if (!state_path.empty()) {
    if (const std::string why = load_state_file(*machine, image.fingerprint, state_path); !why.empty()) {
      error = "--load-state " + state_path + ": " + why;
      return nullptr;
    }
  }
  return machine;
}

void apply_to_loaded_machine(Machine& m, const Options& o) {
  if (o.machine.irq_device) m.devices().enable_irq_device(true);
  // Real time can only be switched on here; a state saved with it keeps it.
  const bool to_real_time = o.machine.real_time && !m.clock().real_time();
  if (!o.clock_mhz_given && !to_real_time) return;
  const uint64_t cycles = m.cpu().cycles();
  Timer& timer = m.devices().timer;
  // The reading is the offset plus the clock's microseconds, and it must survive the change of
  // clock. Take 100,000,000 cycles at 50 MHz and offset 0: the reading is 2,000,000. At 100 MHz
  // the same cycles make 1,000,000, so the timer is restored with the missing 1,000,000.
  const uint64_t reading = timer.offset() + m.clock().micros(cycles);
  ClockState clock = m.clock().save();
  if (o.clock_mhz_given) clock.hz = o.machine.clock_hz;
  if (to_real_time) clock = {true, clock.hz, 0};
  m.clock().restore(clock);
  timer.restore(reading - m.clock().micros(cycles));
}

BoardSetup set_up_board(const Options& o) {
  BoardSetup board;
  std::optional<BoardImage> image = read_board_image(o.image, board.error);
  if (!image) {
    board.failed_file = o.image;
    return board;
  }
  board.image = std::move(*image);
  board.machine = start_machine(o.machine, board.image, o.load_state, board.error);
  if (!board.machine) {
    // With the image already read, only the saved state can have failed.
    board.failed_file = o.load_state;
  } else if (!o.load_state.empty()) {
    apply_to_loaded_machine(*board.machine, o);
  }
  return board;
}

}  // namespace boardsim
