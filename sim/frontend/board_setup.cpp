#include "board_setup.h"

#include "snapshot.h"

namespace boardsim {

std::optional<BoardImage> read_board_image(const std::string& path, std::string& error) {
  ElfResult elf = read_elf_file(path);
  if (!elf.ok()) {
    error = path + ": " + elf.error;
    return std::nullopt;
  }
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

BoardSetup set_up_board(const Options& o) {
  BoardSetup board;
  std::optional<BoardImage> image = read_board_image(o.image, board.error);
  if (!image) {
    board.failed_file = o.image;
    return board;
  }
  board.image = std::move(*image);
  board.machine = start_machine(o.machine, board.image, o.load_state, board.error);
  if (!board.machine) board.failed_file = o.load_state;
  return board;
}

}  // namespace boardsim
