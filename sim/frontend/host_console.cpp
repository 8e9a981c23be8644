/*
 * Carries bytes between the emulated serial line and two host file descriptors, and looks after
 * the host terminal's mode meanwhile. Output gathers in a buffer that flush() empties, and input
 * is read ahead in blocks and handed out byte by byte. The terminal part works through globals
 * shared with the signal handlers, so only one TerminalSession can be in use at a time.
 */
#include "host_console.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "translator/store_faults.h"

namespace boardsim {

HostConsole::HostConsole(int in_fd, int out_fd, bool latin1_as_utf8)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      out_is_terminal_(isatty(out_fd)),
      latin1_as_utf8_(latin1_as_utf8),
      last_flush_(std::chrono::steady_clock::now()) {}

namespace {

// The locale name that sets LC_CTYPE, by the environment's precedence.
std::string ctype_locale_name() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, and the search goes on to the next name.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// A locale that is not installed cannot be opened; its name still says
// what the terminal expects ("en_US.UTF-8", "de_DE.utf8").
bool names_utf8(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

}  // namespace

bool is_utf8_terminal(int fd) {
  if (!isatty(fd)) return false;
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return names_utf8(ctype_locale_name());
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
  freelocale(user);
  return utf8;
}

void HostConsole::transmit(uint8_t byte) {
  if (latin1_as_utf8_ && byte >= 0x80) {
    // The top two bits go into the first byte and the low six into the second: 0xe9 becomes 0xc3
    // 0xa9.
    out_.push_back(static_cast<char>(0xc0 | (byte >> 6)));
    out_.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
  } else {
    out_.push_back(static_cast<char>(byte));
  }
  if (byte == '\n' || out_.size() >= 4096) {
    flush();
  } else if (out_is_terminal_) {
    // The time is looked at only when a byte arrives. Text left pending after the last byte goes
    // out with the next flush(), such as the one a waiting receive() makes.
    const auto now = std::chrono::steady_clock::now();
    if (byte == '\r' || now - last_flush_ >= std::chrono::milliseconds(20)) flush();
  }
}

// write() may take only part of the buffer, so the loop goes on from done, and an interrupted call
// is tried again. The buffer is emptied even after a failure, so it cannot grow without end.
void HostConsole::flush() {
  size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(out_fd_, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // drop what is left; the run ends with an error
      if (write_error_ == 0) {
        // Set before the handler runs, because the handler may ask write_error() for the reason. A
        // write of 0 bytes sets no errno and is reported as EIO.
        write_error_ = n < 0 ? errno : EIO;
        if (on_write_error_) on_write_error_();
      }
      break;
    }
    done += static_cast<size_t>(n);
  }
  out_.clear();
  if (out_is_terminal_) last_flush_ = std::chrono::steady_clock::now();
}

void HostConsole::return_unread_input() {
  // With 4096 bytes read and 100 taken, the file position goes back by 3996. On a pipe or terminal
  // lseek() fails and the bytes stay in the buffer; on success the buffer counts as used up, so no
  // byte is delivered twice.
  if (in_pos_ < in_len_ && ::lseek(in_fd_, -static_cast<off_t>(in_len_ - in_pos_), SEEK_CUR) >= 0)
    in_pos_ = in_len_;
}

SerialLine::Rx HostConsole::receive(uint8_t& byte, bool wait) {
  if (in_pos_ == in_len_ && !in_closed_) {
    // Shows a pending prompt before blocking for the answer.
    if (wait) flush();
    pollfd p{in_fd_, POLLIN, 0};
    // A wait that times out ends in Empty, so a caller that needs a byte has to call again.
    const int ready = ::poll(&p, 1, wait ? kWaitMillis : 0);
    if (ready > 0) {
      const ssize_t n = ::read(in_fd_, in_, sizeof in_);
      if (n > 0) {
        in_pos_ = 0;
        in_len_ = static_cast<size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        in_closed_ = true;
      }
    } else if (ready < 0 && errno != EINTR) {
      in_closed_ = true;
    }
  }
  if (in_pos_ < in_len_) {
    byte = in_[in_pos_++];
    return Rx::Byte;
  }
  return in_closed_ ? Rx::Closed : Rx::Empty;
}

namespace {

int g_fd = -1;
termios g_saved{};
// Stays true while the process is suspended, which is how on_cont() knows to go back to raw mode.
bool g_raw = false;
volatile sig_atomic_t g_stop_signals = 0;
TerminalSession::StopHandler g_on_stop = nullptr;

void apply_raw() {
  // Starts from the saved settings, so applying it again after a suspension gives the same result.
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);  // ISIG stays: Ctrl-C works
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(g_fd, TCSADRAIN, &raw);
}

void restore_now() {
  if (g_raw) tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

void die_by(int sig) {
  restore_now();
  // Raising the signal again with its default action lets the parent process see which signal
  // ended this one.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_fatal(int sig) { die_by(sig); }

// Translated code's stores into pages with predecoded code fault on purpose:
// those go on in the code, anything else is fatal.
void on_segv(int sig, siginfo_t*, void* context) {
  if (!translator::redirect_store_fault(context)) die_by(sig);
}

void on_stop_signal(int sig) {
  // The count is shared by the three signals, so a SIGTERM after a SIGINT is already the second.
  if (g_stop_signals > 0 || !g_on_stop) die_by(sig);
  g_stop_signals = 1;
  g_on_stop(sig);
}

void on_tstp(int) {
  restore_now();
  // The default action is what really suspends the process; on_cont() puts this handler back
  // afterwards.
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
}

void on_cont(int) {
  std::signal(SIGTSTP, on_tstp);
  if (g_raw) apply_raw();
}

void restore_at_exit() { restore_now(); }

}  // namespace

TerminalSession::TerminalSession(int fd, StopHandler on_stop) {
  g_on_stop = on_stop;
  // Installed before the terminal is looked at, so the signals are handled even when fd is no
  // terminal or is -1.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_stop_signal);
  for (int sig : {SIGQUIT, SIGPIPE, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_fatal);
  struct sigaction segv {};
  segv.sa_sigaction = on_segv;
  segv.sa_flags = SA_SIGINFO;
  sigemptyset(&segv.sa_mask);
  sigaction(SIGSEGV, &segv, nullptr);
  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return;
  g_fd = fd;
  // Set only once g_saved is filled, since restore_now() writes g_saved back whenever this is
  // true.
  g_raw = true;
  // Covers std::exit(), which does not run the destructors of local objects.
  std::atexit(restore_at_exit);
  std::signal(SIGTSTP, on_tstp);
  std::signal(SIGCONT, on_cont);
  apply_raw();
}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::restore() {
  restore_now();
  // Makes later calls, the exit hook and on_cont() leave the terminal alone.
  g_raw = false;
}

}  // namespace boardsim
