// The UART's far end on the host: standard output and standard input, plus
// raw mode for a terminal on standard input that is undone on every way out.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "devices.h"

namespace boardsim {

// Output is written at each line end and when 4 KiB are pending; on a
// terminal also at each carriage return and when 20 ms passed since the last
// write, so progress lines show while the guest computes.
//
// The board's texts are ISO-8859-1. With `latin1_as_utf8` each byte
// 0x80-0xff goes out as the UTF-8 encoding of its Latin-1 character, for a
// UTF-8 terminal; otherwise every byte goes out unchanged.
class HostConsole : public SerialLine {
 public:
  static constexpr int kWaitMillis = 50;  // longest single block on input

  HostConsole(int in_fd, int out_fd, bool latin1_as_utf8 = false);
  ~HostConsole() override { flush(); }

  void transmit(uint8_t byte) override;
  Rx receive(uint8_t& byte, bool wait) override;
  void flush() override;
  // Input read ahead but not yet taken by the guest goes back to a seekable
  // standard input (a file), so that a later run can read on from there.
  void return_unread_input();
  // errno of the first failed write to standard output, 0 while none failed.
  int write_error() const { return write_error_; }
  // Called once, at the first failed write.
  void on_write_error(std::function<void()> handler) { on_write_error_ = std::move(handler); }

 private:
  int in_fd_, out_fd_;
  bool out_is_terminal_;
  bool latin1_as_utf8_;
  std::chrono::steady_clock::time_point last_flush_;
  std::string out_;
  unsigned char in_[4096];
  size_t in_pos_ = 0, in_len_ = 0;
  bool in_closed_ = false;
  int write_error_ = 0;
  std::function<void()> on_write_error_;
};

// Whether `fd` is a terminal and the user's locale (LC_ALL, LC_CTYPE, LANG)
// encodes text as UTF-8; the process's own locale is left as it is.
bool is_utf8_terminal(int fd);

// Raw mode for a terminal on `fd` for the lifetime of the object. Signals
// that end the process restore the terminal first; SIGTSTP/SIGCONT leave and
// re-enter raw mode. SIGINT, SIGTERM and SIGHUP call `on_stop` the first
// time (so the run can end cleanly) and end the process the second time.
class TerminalSession {
 public:
  using StopHandler = void (*)(int signal);
  TerminalSession(int fd, StopHandler on_stop);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  void restore();
};

}  // namespace boardsim
