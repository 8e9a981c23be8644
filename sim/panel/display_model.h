// The character display as a person would see it: a few lines of text with a
// cursor. A carriage return goes to the start of the line, a line feed to
// the next line (the lines scroll up at the bottom), the clear-line command
// blanks the current line and returns to its start, and text that reaches
// the right edge continues on the next line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boardsim::panel {

class DisplayModel {
 public:
  static constexpr unsigned kLines = 4;
  static constexpr unsigned kColumns = 20;

  DisplayModel() { clear(); }
  // Bytes as the display device delivers them (its clear-line command included).
  void feed(std::string_view bytes);
  void clear();
  // Each line padded to kColumns with spaces.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void put(char c);
  void line_feed();
  std::vector<std::string> lines_;
  unsigned row_ = 0, column_ = 0;
  bool pending_escape_ = false;
  std::string escape_;
};

}  // namespace boardsim::panel
