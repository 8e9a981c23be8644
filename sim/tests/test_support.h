// Helpers shared by the boardsim tests: test images and a UART line that
// reads from and writes to strings.
#pragma once

#include <string>

#include "machine.h"

namespace boardsim::test {

inline std::string image_path(const std::string& name) {
  return std::string(BOARDSIM_TEST_IMAGES) + "/" + name + ".elf";
}

inline ElfImage read_image(const std::string& name) {
  ElfResult r = read_elf_file(image_path(name));
  if (!r.ok()) throw std::runtime_error(name + ": " + r.error);
  return r.image;
}

class StringLine : public SerialLine {
 public:
  explicit StringLine(std::string input = {}) : input_(std::move(input)) {}
  void transmit(uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
  Rx receive(uint8_t& byte, bool) override {
    if (pos_ >= input_.size()) return Rx::Closed;
    byte = static_cast<uint8_t>(input_[pos_++]);
    return Rx::Byte;
  }
  std::string output;

 private:
  std::string input_;
  size_t pos_ = 0;
};

}  // namespace boardsim::test
