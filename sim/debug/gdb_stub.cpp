/*
 * Serves GDB's remote protocol over one connection and drives the machine for it. Packets are read
 * in a loop and dispatched by handle until the session detaches, is killed or passes the program's
 * end; after a detach the machine runs on to the limit with nothing armed. breakpoints_ is what
 * GDB asked for and installed_ what the machine holds, so sync_breakpoints must come between a
 * change and the next run. A register or memory write from GDB is first compared with the present
 * state, because a real change throws the recorded history away. Each resume ends in a Stop, kept
 * in last_stop_ for later queries.
 */
#include "gdb_stub.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "data_access.h"
#include "exit_status.h"
#include "gdb_reverse.h"
#include "target_description.h"

namespace boardsim::debug {
namespace {

// Instructions run between checks for GDB's interrupt byte.
constexpr uint64_t kChunk = 1u << 20;
// Each byte takes two hex digits, so 0x800 bytes fill the 0x1000 characters announced as
// PacketSize (a hex number) in kSupported. Raise both together. A longer request gets a shorter
// answer.
constexpr uint32_t kMaxMemoryReply = 0x800;
constexpr const char* kSupported = "PacketSize=1000;qXfer:features:read+;QStartNoAckMode+";

// The result goes into the stop reply by way of trap_signal_. Codes without a case end at the
// final return as a plain trap.
int signal_for(ExcCode code) {
  switch (code) {
    case ExcCode::AdEL:
    case ExcCode::AdES:
    case ExcCode::IBE:
    case ExcCode::DBE:
      return gdb_signal::kBus;
    case ExcCode::RI:
    case ExcCode::CpU:
      return gdb_signal::kIll;
    case ExcCode::Ov:
      return gdb_signal::kFpe;
    case ExcCode::Sys:
      return gdb_signal::kSys;
    case ExcCode::Bp:
    case ExcCode::Int:
      return gdb_signal::kTrap;
  }
  return gdb_signal::kTrap;
}

// The mask keeps the result at exactly two digits, which the W and T replies need: 0x103 gives
// "03".
std::string hex_byte(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", v & 0xFF);
  return text;
}

// "addr,length" at the start of `text`; the rest follows `sep`.
bool parse_addr_length(const std::string& text, uint32_t& addr, uint32_t& length, char sep = '\0') {
  const size_t comma = text.find(',');
  // For "a0,4:ff" with sep ':' the comma is at 2 and the end at 4, so the address text is "a0" and
  // the length text "4". Without sep the length runs to the end of the text.
  const size_t end = sep ? text.find(sep) : text.size();
  // A comma that lies after the separator belongs to the data. Rejecting it also keeps end - comma
  // - 1 below from wrapping around.
  if (comma == std::string::npos || end == std::string::npos || end < comma) return false;
  return parse_hex(std::string_view(text).substr(0, comma), addr) &&
         parse_hex(std::string_view(text).substr(comma + 1, end - comma - 1), length);
}

// Text for GDB's console, in an O packet.
void console_output(RspConnection& conn, std::string_view text) {
  std::string packet(1, 'O');
  packet.append(to_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  conn.send_packet(packet);
}

}  // namespace

// The UART's line to the host, passed through; while the guest waits for
// input, GDB's interrupt byte is looked for, so that Ctrl-C is answered at
// once however few instructions a wait takes.
class GdbStub::InterruptibleLine : public SerialLine {
 public:
  // The line attached before is remembered and put back by the destructor. It may be null, so
  // every use of inner_ checks it.
  explicit InterruptibleLine(GdbStub& stub) : stub_(stub), inner_(stub.m_.devices().uart.line()) {
    stub_.m_.devices().uart.attach(this);
  }
  ~InterruptibleLine() override { stub_.m_.devices().uart.attach(inner_); }
  InterruptibleLine(const InterruptibleLine&) = delete;
  InterruptibleLine& operator=(const InterruptibleLine&) = delete;

  void transmit(uint8_t byte) override {
    if (inner_) inner_->transmit(byte);
  }
  void flush() override {
    if (inner_) inner_->flush();
  }
  Rx receive(uint8_t& byte, bool wait) override {
    // With no host line the guest sees a closed line at once and does not wait for input that
    // cannot come.
    const Rx rx = inner_ ? inner_->receive(byte, wait) : Rx::Closed;
    // Only a waiting read that found nothing looks for the interrupt. conn_ is null while no
    // debugger is being served, and rx goes back to the guest unchanged.
    if (wait && rx == Rx::Empty && stub_.conn_ && stub_.conn_->take_interrupt()) stub_.m_.request_stop();
    return rx;
  }

 private:
  GdbStub& stub_;
  SerialLine* inner_;
};

// line_ is built from *this and reaches the machine through m_, so m_ has to be initialised first.
GdbStub::GdbStub(Machine& machine, uint64_t limit, const ReverseSettings& reverse)
    : m_(machine), limit_(limit), line_(std::make_unique<InterruptibleLine>(*this)) {
  m_.set_exception_hook(this);
  // Comes last because, when enabled, it takes the first checkpoint at the machine's present
  // position.
  start_reverse(reverse);
}

GdbStub::~GdbStub() {
  remove_all_breakpoints();
  m_.set_store_watches({});
  m_.set_exception_hook(nullptr);
  // Torn down in the opposite order to construction: reverse_ was made after line_ was attached to
  // the UART.
  reverse_.reset();
  line_.reset();
}

int GdbStub::exit_status(const Machine& machine, StopReason reason) {
  return boardsim::exit_status::of_stop(reason, machine.cpu());
}

ExceptionHook::Action GdbStub::on_exception(ExcCode code, uint32_t pc) {
  // Interrupts are part of the guest's normal run and never stop it for GDB.
  if (code == ExcCode::Int) return Action::Deliver;
  // StopReason::DebugTrap does not say which exception occurred, so the signal is left here for
  // from_reason and the reverse scan to pick up.
  trap_signal_ = signal_for(code);
  // Only a breakpoint GDB placed stops before the exception is taken. A break instruction of the
  // guest's own goes through its exception entry first, like the other exceptions.
  if (code == ExcCode::Bp && installed_.contains(pc)) return Action::StopBefore;
  return Action::StopAfter;
}

GdbStub::Outcome GdbStub::serve(int listen_fd) {
  // Waits for GDB; a stop request meanwhile (Ctrl-C) ends the run before its
  // first instruction. run() to the present count only reports that request.
  for (;;) {
    pollfd p{listen_fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a stop request goes unnoticed while no debugger connects.
    if (::poll(&p, 1, 100) > 0) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // An accept that fails for a reason other than EINTR passes a negative descriptor on, and
      // the program then runs without a debugger.
      if (fd >= 0 || errno != EINTR) return serve_connection(fd);
    }
    if (const StopReason r = m_.run(m_.cpu().icount); r != StopReason::Limit) return {r};
  }
}

GdbStub::Outcome GdbStub::serve_connection(int fd) {
  Session session = Session::Detach;
  if (fd >= 0) {
    RspConnection conn(fd);
    conn_ = &conn;
    session = Session::Continue;
    while (session == Session::Continue) {
      const std::optional<std::string> packet = conn.read_packet();
      if (!packet) {
        std::fprintf(stderr, "boardsim: the debugger's connection closed; running on\n");
        session = Session::Detach;
        break;
      }
      session = handle(conn, *packet);
    }
    // conn is local to this block, so the pointer that the serial line and seek poll through must
    // be cleared before it is destroyed.
    conn_ = nullptr;
  }
  if (session == Session::Kill) return {StopReason::DebugTrap, true};
  // resume_packet returns Ended only after checking that last_stop_.ended is set, so the
  // dereference is valid.
  if (session == Session::Ended) return {*last_stop_.ended};
  remove_all_breakpoints();
  watchpoints_.clear();
  // Emptying watchpoints_ does not reach the ranges the machine holds itself; this call clears
  // them, so that no store stops the detached run.
  arm_store_watches(false);
  m_.set_exception_hook(nullptr);
  return {m_.run(limit_)};
}

GdbStub::Session GdbStub::handle(RspConnection& conn, const std::string& p) {
  auto reply = [&](std::string_view text) { conn.send_packet(text); };
  // Needed before p[0] and p.substr(1), which throws on an empty string.
  if (p.empty()) {
    reply("");
    return Session::Continue;
  }
  const std::string args = p.substr(1);
  switch (p[0]) {
    case '?':
      // At the program's end last_stop_ would give a W reply, which tells GDB that the process is
      // gone. While the machine still stands there, the answer is the same T05 that was sent at
      // the stop.
      reply(end_stop_at_ && *end_stop_at_ == position_of(m_) ? "T05" : stop_reply(last_stop_));
      return Session::Continue;
    case 'g':
      reply(read_registers());
      return Session::Continue;
    case 'G': {
      // GDB may write back the values it has just read. Comparing the register text before and
      // after keeps the recorded history in that case.
      const std::string before = read_registers();
      const bool written = write_registers(args);
      if (written && read_registers() != before) history_changed();
      reply(written ? "OK" : "E01");
      return Session::Continue;
    }
    case 'p': {
      uint32_t n;
      // Numbers from kCount up are errors. A known register without a value is answered with x
      // digits, which mean unavailable.
      if (!parse_hex(args, n) || n >= reg::kCount) {
        reply("E01");
      } else if (const auto v = read_register(n)) {
        reply(hex_le32(*v));
      } else {
        reply("xxxxxxxx");
      }
      return Session::Continue;
    }
    case 'P': {
      const size_t eq = args.find('=');
      uint32_t n;
      std::vector<uint8_t> bytes;
      if (eq == std::string::npos || !parse_hex(args.substr(0, eq), n) ||
          !hex_to_bytes(args.substr(eq + 1), bytes) || bytes.size() != 4) {
        reply("E01");
        return Session::Continue;
      }
      uint32_t v;
      // Copied in the host's byte order, which agrees with the hex_le32 used for reading on a
      // little-endian host.
      std::memcpy(&v, bytes.data(), 4);
      const std::string before = read_registers();
      const bool written = write_register(n, v);
      if (written && read_registers() != before) history_changed();
      reply(written ? "OK" : "E01");
      return Session::Continue;
    }
    case 'm': {
      uint32_t addr, length;
      if (!parse_addr_length(args, addr, length)) reply("E01");
      else reply(read_memory(addr, std::min(length, kMaxMemoryReply)));
      return Session::Continue;
    }
    case 'M':
    case 'X': {
      uint32_t addr, length;
      const size_t colon = args.find(':');
      if (!parse_addr_length(args, addr, length, ':')) {
        reply("E01");
        return Session::Continue;
      }
      std::vector<uint8_t> bytes;
      // parse_addr_length has already failed if there was no colon, so colon is a real position
      // here.
      const std::string data = args.substr(colon + 1);
      // X carries escaped binary and M carries hex. Hex that does not parse leaves bytes empty,
      // and the length check below then refuses any nonzero length.
      if (p[0] == 'X') bytes = unescape_binary(data);
      else if (!hex_to_bytes(data, bytes)) bytes.clear();
      // An empty write is how GDB probes for X support. It gets OK without touching memory.
      if (bytes.size() != length) reply("E01");
      else if (length == 0 || memory_holds(addr, bytes)) reply("OK");  // the history still holds
      else if (write_memory(addr, bytes)) {
        // Must follow the write: the new history starts with a checkpoint of the machine as it is
        // now, which has to contain the new bytes.
        history_changed();
        reply("OK");
      } else reply("E01");
      return Session::Continue;
    }
    case 'c':
    case 's': {
      uint32_t addr;
      // An address that does not parse is ignored and the run goes on from the present pc.
      if (!args.empty() && parse_hex(args, addr)) return resume_packet(conn, p[0] == 's', addr);
      return resume_packet(conn, p[0] == 's', std::nullopt);
    }
    case 'C':
    case 'S': {
      // "Csig[;addr]": a signal means nothing to the board; it is dropped.
      uint32_t addr;
      const size_t semicolon = args.find(';');
      if (semicolon != std::string::npos && parse_hex(args.substr(semicolon + 1), addr))
        return resume_packet(conn, p[0] == 'S', addr);
      return resume_packet(conn, p[0] == 'S', std::nullopt);
    }
    case 'b':
      if (reverse_ && (args == "s" || args == "c")) {
        // Both records belong to the position being left. Kept, they could match again when the
        // machine later returns to it.
        reported_watch_.reset();
        end_stop_at_.reset();
        // Going back replays forward and looks for stops, so the machine must hold GDB's present
        // breakpoints before the search starts.
        sync_breakpoints();
        last_stop_ = args == "s" ? reverse_step() : reverse_continue(conn);
        reply(stop_reply(last_stop_));
      } else {
        reply("");
      }
      return Session::Continue;
    case 'Z':
    case 'z':
      reply(breakpoint_packet(p));
      return Session::Continue;
    // With a single thread, selecting a thread (H) and asking whether it is alive (T) succeed
    // whatever the id.
    case 'H':
      reply("OK");
      return Session::Continue;
    case 'T':
      reply("OK");
      return Session::Continue;
    case 'D':
      reply("OK");
      return Session::Detach;
    case 'k':
      return Session::Kill;
    default:
      break;
  }
  if (p.rfind("qSupported", 0) == 0) reply(kSupported + reverse_features());
  else if (p == "QStartNoAckMode") {
    // Acknowledgements are still in force for this reply, so the mode changes only after it is
    // sent.
    reply("OK");
    conn.set_no_ack(true);
  } else if (p.rfind("qXfer:features:read:", 0) == 0) reply(xfer_features(p));
  else if (p == "qAttached" || p.rfind("qAttached:", 0) == 0) reply("1");
  else if (p.rfind("qSymbol", 0) == 0) reply("OK");
  else if (p == "vCont?") reply("vCont;c;C;s;S");
  else if (p.rfind("vCont;", 0) == 0) return vcont(conn, p);
  else if (p.rfind("qRcmd,", 0) == 0) reply(monitor(p.substr(6), conn));
  else if (p.rfind("vKill", 0) == 0) {
    reply("OK");
    return Session::Kill;
  } else reply("");
  return Session::Continue;
}

// c, s, C, S and vCont: resume, from `addr` when one is given. A stop at
// the end of the program comes first; continuing from there ends it.
GdbStub::Session GdbStub::resume_packet(RspConnection& conn, bool single_step, std::optional<uint32_t> addr) {
  if (addr) {
    const std::string before = read_registers();
    write_register(reg::kPc, *addr);
    if (read_registers() != before) history_changed();
  }
  // This is the second resume at the program's end: the first reported a plain stop, this one
  // sends the exit status and closes the session. The position must still match, so going back in
  // time cancels the pending end.
  if (end_stop_at_ && *end_stop_at_ == position_of(m_) && last_stop_.ended) {
    conn.send_packet(stop_reply(last_stop_));
    return Session::Ended;
  }
  sync_breakpoints();
  Stop stop = resume(conn, single_step);
  // Covers the single steps, which do not note progress themselves, and the remainder of a run
  // since its last chunk.
  note_progress();
  end_stop_at_.reset();
  if (stop.ended) {
    end_stop_at_ = position_of(m_);
    last_stop_ = stop;
    char text[160];
    std::snprintf(text, sizeof text,
                  "boardsim: the program is ending with exit status %d; continue to end it, or go back in "
                  "time with the reverse commands\n",
                  exit_status(m_, *stop.ended));
    console_output(conn, text);
    conn.send_packet("T05");  // GDB sees a stop here; the status waits for the next resume
    return Session::Continue;
  }
  last_stop_ = stop;
  conn.send_packet(stop_reply(last_stop_));
  return Session::Continue;
}

// "vCont;ACTION[:thread][;ACTION...]": the board has one thread, so the
// first action is the one that applies.
GdbStub::Session GdbStub::vcont(RspConnection& conn, const std::string& p) {
  // For "vCont;s:1;c" the first delimiter is at 7, giving "s". For "vCont;c" there is none; npos -
  // 6 is still huge and substr stops at the end of the text.
  const std::string action = p.substr(6, p.find_first_of(":;", 6) - 6);
  if (action.empty() || (action[0] != 'c' && action[0] != 'C' && action[0] != 's' && action[0] != 'S')) {
    conn.send_packet("E01");
    return Session::Continue;
  }
  return resume_packet(conn, action[0] == 's' || action[0] == 'S', std::nullopt);
}

namespace {
constexpr const char* kMonitorHelp =
    "monitor when       the present position: instruction N, the instructions completed so far\n"
    "monitor seek N     go to instruction N, backward or forward; breakpoints do not stop it\n"
    "monitor restart    go back to instruction 0, breakpoints kept\n"
    "monitor help       this list\n"
    "GDB keeps the registers it has read: after seek or restart, 'maintenance flush register-cache'.\n";
}  // namespace

// qRcmd: GDB's "monitor" command. The text goes back as console output.
std::string GdbStub::monitor(const std::string& hex_command, RspConnection& conn) {
  std::vector<uint8_t> bytes;
  if (!hex_to_bytes(hex_command, bytes)) return "E01";
  std::string words(bytes.begin(), bytes.end());
  std::vector<std::string> args;
  for (size_t at = 0; at < words.size();) {
    const size_t start = words.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    // find_first_of gives npos for the last word, and min turns that into the end of the text.
    const size_t end = std::min(words.find_first_of(" \t", start), words.size());
    args.push_back(words.substr(start, end - start));
    at = end;
  }
  std::string out;
  sync_breakpoints();
  const std::string name = args.empty() ? "help" : args[0];
  if (name == "help" && args.size() <= 1) {
    out = kMonitorHelp;
  } else if (name == "when" && args.size() == 1) {
    out = "instruction " + std::to_string(m_.cpu().icount) + "\n";
  } else if (name == "seek" && args.size() == 2) {
    char* end = nullptr;
    errno = 0;
    // Base 0 also takes hex and octal: "0x10" is 16 and "010" is 8. errno is cleared first because
    // strtoull sets it on overflow but does not reset it.
    const unsigned long long n = std::strtoull(args[1].c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value around, so "-1" has to be refused by its
    // first character.
    if (args[1][0] == '-' || *end != '\0' || errno == ERANGE)
      out = "monitor seek: '" + args[1] + "' is not an instruction count\n";
    else out = seek(n);
  } else if (name == "restart" && args.size() == 1) {
    out = seek(0);
  } else {
    out = "monitor: unknown command '" + words + "'; 'monitor help' lists the commands\n";
  }
  console_output(conn, out);
  return "OK";
}

// Exit status 3 gives "W03". Signal 5 with a write watchpoint at 0x80001000 gives
// "T05watch:80001000;".
std::string GdbStub::stop_reply(const Stop& stop) const {
  if (stop.ended)
    return std::string(1, 'W').append(hex_byte(static_cast<unsigned>(exit_status(m_, *stop.ended))));
  return std::string(1, 'T').append(hex_byte(static_cast<unsigned>(stop.signal))).append(stop.watch);
}

GdbStub::Stop GdbStub::resume(RspConnection& conn, bool single_step) {
  // The exchange makes the exemption last for one resume only. Both icount and pc must match, so a
  // machine moved in the meantime checks its next access as usual.
  const std::optional<ReportedWatch> reported = std::exchange(reported_watch_, std::nullopt);
  const CpuState& s = m_.cpu();
  // GDB resumes a reported watchpoint stop without checking that access again.
  const bool skip_first = reported && reported->icount == s.icount && reported->pc == s.pc;
  if (!all_watches_are_stores()) {
    if (single_step) return step_over_branch();
    return run_watched(conn, skip_first);
  }
  // UINT64_MAX stands for no exemption. It is set again after the run because reverse execution
  // can bring the same instruction count back, where an old exemption would hide a hit.
  m_.skip_store_watch_at(skip_first ? s.icount : UINT64_MAX);
  Stop stop;
  if (single_step) {
    stop = step_over_branch();
  } else if (s.in_delay_slot && s.npc != s.pc + 4 && installed_.contains(s.pc + 4)) {
    // GDB steps an instruction with a breakpoint at the next address and a
    // continue. From a delay slot the instruction after the slot is not its
    // successor when the branch is taken: a breakpoint there stands for the
    // branch target, where the stop falls after the slot.
    stop = from_reason(step_in_limit());
  } else {
    stop = run_fast(conn);
  }
  m_.skip_store_watch_at(UINT64_MAX);
  return stop;
}

GdbStub::Stop GdbStub::from_reason(std::optional<StopReason> reason) {
  Stop stop;
  if (!reason) return stop;  // a completed step: SIGTRAP
  switch (*reason) {
    case StopReason::DebugTrap:
      if (const std::optional<Watchpoint> w = take_store_watch_hit()) {
        // A stop in a delay slot would lose the pending branch for GDB: the
        // slot is finished first, and the stop reported at the branch
        // target. Otherwise the store is still to come when GDB resumes.
        if (m_.cpu().in_delay_slot) {
          // The watched store is itself in the slot; without the exemption, finishing the slot
          // would stop at the same store again.
          m_.skip_store_watch_at(m_.cpu().icount);
          leave_delay_slot();
        } else {
          reported_watch_ = ReportedWatch{m_.cpu().icount, m_.cpu().pc};
        }
        return watch_stop(*w);
      }
      stop.signal = trap_signal_;
      break;
    case StopReason::Interrupted:
      stop.signal = gdb_signal::kInt;
      leave_delay_slot();
      break;
    case StopReason::Limit:
      // Below limit_ a Limit only means that a bounded run is over. At limit_ it falls through and
      // counts as the program's end, like the remaining reasons.
      if (m_.cpu().icount < limit_) return stop;
      [[fallthrough]];
    default:
      stop.ended = reason;
  }
  return stop;
}

// One instruction, or a branch together with its delay slot: GDB never
// expects to stop in a delay slot.
GdbStub::Stop GdbStub::step_over_branch() {
  // A branch leaves in_delay_slot set, so the loop takes one more step for the slot. A stop reason
  // from either step ends it early.
  std::optional<StopReason> reason = step_in_limit();
  while (!reason && m_.cpu().in_delay_slot) reason = step_in_limit();
  return from_reason(reason);
}

// One instruction, unless the instruction limit is reached: steps end the
// run there just as continuing does.
std::optional<StopReason> GdbStub::step_in_limit() {
  if (m_.cpu().icount >= limit_) return StopReason::Limit;
  return m_.step();
}

void GdbStub::leave_delay_slot() {
  while (m_.cpu().in_delay_slot) {
    // At the limit step_in_limit makes no progress, so without this break the loop would never end
    // inside a slot.
    if (step_in_limit()) break;
  }
}

GdbStub::Stop GdbStub::run_fast(RspConnection& conn) {
  for (;;) {
    const uint64_t icount = m_.cpu().icount;
    const uint64_t chunk = std::min(kChunk, instructions_to_checkpoint());
    // Comparing the distance left avoids overflow in icount + chunk near a huge limit. With limit
    // 100, icount 90 and chunk 50, the 10 left are not more than 50, so the run goes to 100.
    const uint64_t until = limit_ - icount > chunk ? icount + chunk : limit_;
    const StopReason reason = m_.run(until);
    note_progress();
    if (reason != StopReason::Limit || m_.cpu().icount >= limit_) return from_reason(reason);
    // A closed connection stops the run too, so that the packet loop can notice it and detach.
    if (conn.take_interrupt() || conn.closed()) return from_reason(StopReason::Interrupted);
  }
}

std::optional<GdbStub::Watchpoint> GdbStub::watch_hit() const {
  const std::optional<uint32_t> word = m_.peek_word(m_.cpu().pc);
  if (!word) return std::nullopt;
  const std::optional<DataAccess> access = data_access(m_.cpu(), *word);
  if (!access) return std::nullopt;
  for (const Watchpoint& w : watchpoints_) {
    // For a write watchpoint the inner test is true and needs a store; for a read watchpoint it is
    // false and needs a load.
    const bool kind_matches = w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == access->store;
    // The sums are 64 bits wide so that a range touching the top of the address space does not
    // wrap. A 4-byte access at 0x1000 hits a 1-byte watch at 0x1003 but not one at 0x1004.
    const bool overlaps =
        access->addr < uint64_t{w.addr} + w.length && w.addr < uint64_t{access->addr} + access->size;
    if (kind_matches && overlaps) return w;
  }
  return std::nullopt;
}

GdbStub::Stop GdbStub::watch_stop(const Watchpoint& w) const {
  static const char* const kNames[] = {"watch", "rwatch", "awatch"};
  char text[32];
  // The kind is the digit of the Z packet, 2 to 4, so subtracting 2 indexes the names.
  std::snprintf(text, sizeof text, "%s:%x;", kNames[static_cast<int>(w.kind) - 2], w.addr);
  Stop stop;
  stop.watch = text;
  return stop;
}

bool GdbStub::all_watches_are_stores() const {
  // True for an empty list as well, so a session without watchpoints takes the fast path.
  return std::all_of(watchpoints_.begin(), watchpoints_.end(),
                     [](const Watchpoint& w) { return w.kind == WatchKind::Write; });
}

// Write watchpoints alone are checked by the machine as it runs; with a
// read or access watchpoint every instruction is looked at instead.
void GdbStub::arm_store_watches(bool on) {
  // Left empty when watches are off or one of them is not a plain write watch, which disarms the
  // machine's own check.
  std::vector<Machine::WatchRange> ranges;
  if (on && all_watches_are_stores()) {
    for (const Watchpoint& w : watchpoints_) ranges.push_back({w.addr, w.length});
  }
  m_.set_store_watches(ranges);
}

std::optional<GdbStub::Watchpoint> GdbStub::take_store_watch_hit() {
  const std::optional<Machine::WatchRange> hit = m_.take_store_watch_hit();
  if (!hit) return std::nullopt;
  // The machine reports only a range, so the watchpoint is found again by its address and length.
  for (const Watchpoint& w : watchpoints_) {
    if (w.kind == WatchKind::Write && w.addr == hit->addr && w.length == hit->length) return w;
  }
  return std::nullopt;
}

GdbStub::Stop GdbStub::run_watched(RspConnection& conn, bool skip_first) {
  for (uint64_t n = 0;; ++n) {
    // Looked at before the step, so outside a delay slot the stop falls before the access happens.
    const std::optional<Watchpoint> hit = n == 0 && skip_first ? std::nullopt : watch_hit();
    if (hit) {
      // As for store watches (from_reason): never a stop in a delay slot.
      if (m_.cpu().in_delay_slot) leave_delay_slot();
      else reported_watch_ = ReportedWatch{m_.cpu().icount, m_.cpu().pc};
      return watch_stop(*hit);
    }
    if (m_.cpu().icount >= limit_) return from_reason(StopReason::Limit);
    if (const std::optional<StopReason> reason = m_.step()) return from_reason(reason);
    // First true at n = 65535, then every 65536 instructions, which keeps the cost of polling the
    // connection low.
    if ((n & 0xFFFF) == 0xFFFF) {
      note_progress();
      if (conn.take_interrupt() || conn.closed()) return from_reason(StopReason::Interrupted);
    }
  }
}

std::optional<uint32_t> GdbStub::read_register(unsigned n) const {
  const CpuState& s = m_.cpu();
  if (n < 32) return n == 0 ? 0 : s.r[n];
  switch (n) {
    case reg::kStatus:
      return s.cp0.status;
    case reg::kLo:
      return s.lo;
    case reg::kHi:
      return s.hi;
    case reg::kBadVAddr:
      return s.cp0.badvaddr;
    case reg::kCause:
      return s.cp0.cause();
    case reg::kPc:
      return s.pc;
    default:
      return std::nullopt;
  }
}

bool GdbStub::write_register(unsigned n, uint32_t value) {
  CpuState& s = m_.cpu();
  if (n < 32) {
    // A write to register 0 is accepted and dropped, so a whole-block write does not fail on it.
    if (n != 0) s.r[n] = value;
    return true;
  }
  switch (n) {
    case reg::kStatus:
      m_.debugger_write_status(value);
      return true;
    case reg::kLo:
      s.lo = value;
      return true;
    case reg::kHi:
      s.hi = value;
      return true;
    case reg::kBadVAddr:
      s.cp0.badvaddr = value;
      return true;
    case reg::kCause:
      s.cp0.write(Cp0::kCause, value);
      return true;
    case reg::kPc:
      s.pc = value;
      s.in_delay_slot = false;
      return true;
    default:
      return n < reg::kCount;  // writes to the absent FPU are ignored
  }
}

// The whole register block or nothing. The absent FPU's part may hold
// anything ('x' digits of unavailable registers included): it is ignored.
bool GdbStub::write_registers(const std::string& hex) {
  constexpr size_t kDigits = 8;
  if (hex.size() != reg::kCount * kDigits) return false;
  std::vector<uint8_t> bytes;
  // Everything is decoded before the first register is written, so bad hex leaves the machine as
  // it was.
  if (!hex_to_bytes(std::string_view(hex).substr(0, reg::kFirstFloat * kDigits), bytes)) return false;
  for (unsigned n = 0; n < reg::kFirstFloat; ++n) {
    uint32_t v;
    std::memcpy(&v, &bytes[4 * n], 4);
    write_register(n, v);
  }
  return true;
}

std::string GdbStub::read_registers() const {
  std::string out;
  for (unsigned n = 0; n < reg::kCount; ++n) {
    const std::optional<uint32_t> v = read_register(n);
    out += v ? hex_le32(*v) : "xxxxxxxx";
  }
  return out;
}

// RAM only: device registers are not read, since reads may have effects.
std::string GdbStub::read_memory(uint32_t addr, uint32_t length) const {
  uint32_t n = 0;
  while (n < length && Ram::contains(addr + n)) ++n;
  // Reading stops at the first byte outside RAM: 16 bytes asked for 4 bytes before its end give 4.
  // It is an error only when not even the first byte is in RAM.
  if (n == 0 && length > 0) return "E01";
  return to_hex(m_.ram().host() + (addr - Ram::kBase), n);
}

bool GdbStub::write_memory(uint32_t addr, const std::vector<uint8_t>& bytes) {
  return m_.poke_bytes(addr, bytes);
}

// True when RAM at `addr` already holds `bytes` (a write of them changes nothing).
bool GdbStub::memory_holds(uint32_t addr, const std::vector<uint8_t>& bytes) const {
  // Checked first because the comparison reads host memory directly. Outside RAM the answer is
  // false, and write_memory decides what happens.
  if (!Ram::contains(addr, static_cast<uint32_t>(bytes.size()))) return false;
  return std::memcmp(m_.ram().host() + (addr - Ram::kBase), bytes.data(), bytes.size()) == 0;
}

std::string GdbStub::breakpoint_packet(const std::string& p) {
  const bool insert = p[0] == 'Z';
  const char type = p.size() > 1 ? p[1] : '?';
  uint32_t addr, length;
  const std::string args = p.size() > 3 ? p.substr(3) : "";
  const char end = args.find(';') != std::string::npos ? ';' : '\0';  // conditions may follow
  if (p.size() < 3 || p[2] != ',' || !parse_addr_length(args, addr, length, end)) return "E01";
  if (type == '0') {
    // Removing a breakpoint that is not there still answers OK.
    if (!insert) remove_breakpoint(addr);
    return !insert || insert_breakpoint(addr) ? "OK" : "E01";
  }
  if (type >= '2' && type <= '4') {
    const Watchpoint w{addr, length == 0 ? 1 : length, static_cast<WatchKind>(type - '0')};
    if (insert && !Ram::contains(w.addr, w.length)) {
      std::fprintf(stderr,
                   "boardsim: watchpoint at 0x%08x refused: only RAM (0x%08x-0x%08x) can be watched, "
                   "device registers change on reads and writes of their own\n",
                   w.addr, Ram::kBase, Ram::kBase + (Ram::kSize - 1));
      return "E01";
    }
    if (insert) {
      // The same watchpoint inserted twice is kept twice, and one removal erases both.
      watchpoints_.push_back(w);
    } else {
      std::erase_if(watchpoints_, [&](const Watchpoint& x) {
        return x.addr == w.addr && x.length == w.length && x.kind == w.kind;
      });
    }
    // Unlike breakpoints, watch ranges go to the machine at once instead of at the next resume.
    arm_store_watches(true);
    return "OK";
  }
  return "";  // hardware breakpoints (Z1) are not offered
}

void GdbStub::remove_all_breakpoints() {
  breakpoints_.clear();
  sync_breakpoints();
}

bool GdbStub::insert_breakpoint(uint32_t addr) {
  // An address where no word can be read is refused here, and GDB gets E01.
  if (!m_.peek_word(addr)) return false;
  breakpoints_.insert(addr);
  return true;
}

void GdbStub::remove_breakpoint(uint32_t addr) { breakpoints_.erase(addr); }

// Puts GDB's breakpoints into the machine before it runs. GDB takes them
// all out at a stop and puts them back before resuming: applied only then,
// that changes nothing, and the translated code of their pages stays.
void GdbStub::sync_breakpoints() {
  for (auto it = installed_.begin(); it != installed_.end();) {
    if (breakpoints_.contains(*it)) {
      ++it;
    } else {
      m_.set_breakpoint(*it, false);
      it = installed_.erase(it);
    }
  }
  for (uint32_t addr : breakpoints_) {
    // second is true only for an address not installed before, so unchanged breakpoints cause no
    // call into the machine.
    if (installed_.insert(addr).second) m_.set_breakpoint(addr, true);
  }
}

std::string GdbStub::xfer_features(const std::string& p) const {
  // qXfer:features:read:ANNEX:OFFSET,LENGTH
  const std::string rest = p.substr(std::strlen("qXfer:features:read:"));
  const size_t colon = rest.find(':');
  uint32_t offset, length;
  if (colon == std::string::npos || rest.substr(0, colon) != "target.xml" ||
      !parse_addr_length(rest.substr(colon + 1), offset, length))
    return "E00";
  const std::string_view xml = target_xml();
  if (offset >= xml.size()) return "l";
  const std::string_view part = xml.substr(offset, length);
  // 'l' marks the last part and 'm' says more follows. A 3000-byte text read 2048 bytes at a time
  // gives 'm' at offset 0, then 'l' with the remaining 952 bytes.
  std::string reply(1, offset + part.size() >= xml.size() ? 'l' : 'm');
  return reply.append(part);
}

}  // namespace boardsim::debug
