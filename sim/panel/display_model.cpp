#include "display_model.h"

#include "devices.h"

namespace boardsim::panel {

void DisplayModel::clear() {
  lines_.assign(kLines, std::string(kColumns, ' '));
  row_ = column_ = 0;
  pending_escape_ = false;
  escape_.clear();
}

void DisplayModel::line_feed() {
  if (row_ + 1 < kLines) {
    ++row_;
  } else {
    lines_.erase(lines_.begin());
    lines_.emplace_back(kColumns, ' ');
  }
}

void DisplayModel::put(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (c == '\r') {
    column_ = 0;
  } else if (c == '\n') {
    line_feed();
  } else if (c == '\b') {
    if (column_ > 0) --column_;
  } else if (b >= 0x20 && b != 0x7f && !(b >= 0x80 && b < 0xa0)) {
    if (column_ == kColumns) {
      column_ = 0;
      line_feed();
    }
    lines_[row_][column_++] = c;
  }
}

// The device reports its clear-line command as CR ESC [2K; the escape part
// is recognised here. Other bytes after an ESC are shown as they came.
void DisplayModel::feed(std::string_view bytes) {
  static constexpr std::string_view kClearTail = Display::kClearLine.substr(1);  // ESC [2K
  for (const char c : bytes) {
    if (pending_escape_) {
      escape_.push_back(c);
      if (escape_ == kClearTail) {
        lines_[row_].assign(kColumns, ' ');
        column_ = 0;
      } else if (kClearTail.substr(0, escape_.size()) == escape_) {
        continue;
      } else {
        for (const char shown : escape_.substr(1)) put(shown);
      }
      pending_escape_ = false;
      escape_.clear();
    } else if (c == '\x1b') {
      pending_escape_ = true;
      escape_.assign(1, c);
    } else {
      put(c);
    }
  }
}

}  // namespace boardsim::panel
