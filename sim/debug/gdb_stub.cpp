#include "gdb_stub.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "data_access.h"
#include "exit_status.h"
#include "gdb_reverse.h"
#include "target_description.h"

namespace boardsim::debug {
namespace {

// Signal numbers of GDB's remote protocol.
constexpr uint32_t kBreakWord = 0x0000000D;
// Instructions run between checks for GDB's interrupt byte.
constexpr uint64_t kChunk = 1u << 20;
constexpr uint32_t kMaxMemoryReply = 0x800;
constexpr const char* kSupported = "PacketSize=1000;qXfer:features:read+;QStartNoAckMode+";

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

std::string hex_byte(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", v & 0xFF);
  return text;
}

// "addr,length" at the start of `text`; the rest follows `sep`.
bool parse_addr_length(const std::string& text, uint32_t& addr, uint32_t& length, char sep = '\0') {
  const size_t comma = text.find(',');
  const size_t end = sep ? text.find(sep) : text.size();
  if (comma == std::string::npos || end == std::string::npos || end < comma) return false;
  return parse_hex(std::string_view(text).substr(0, comma), addr) &&
         parse_hex(std::string_view(text).substr(comma + 1, end - comma - 1), length);
}

}  // namespace

GdbStub::GdbStub(Machine& machine, uint64_t limit, const ReverseSettings& reverse)
    : m_(machine), limit_(limit) {
  m_.set_exception_hook(this);
  start_reverse(reverse);
}

GdbStub::~GdbStub() {
  remove_all_breakpoints();
  m_.set_exception_hook(nullptr);
}

int GdbStub::exit_status(const Machine& machine, StopReason reason) {
  return boardsim::exit_status::of_stop(reason, machine.cpu());
}

ExceptionHook::Action GdbStub::on_exception(ExcCode code, uint32_t pc) {
  if (code == ExcCode::Int) return Action::Deliver;
  trap_signal_ = signal_for(code);
  if (code == ExcCode::Bp && breakpoints_.contains(pc)) return Action::StopBefore;
  return Action::StopAfter;
}

GdbStub::Outcome GdbStub::serve(int listen_fd) {
  // Waits for GDB; a stop request meanwhile (Ctrl-C) ends the run before its
  // first instruction. run() to the present count only reports that request.
  for (;;) {
    pollfd p{listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 || errno != EINTR) return serve_connection(fd);
    }
    if (const StopReason r = m_.run(m_.cpu().icount); r != StopReason::Limit) return {r};
  }
}

GdbStub::Outcome GdbStub::serve_connection(int fd) {
  Session session = Session::Detach;
  if (fd >= 0) {
    RspConnection conn(fd);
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
  }
  if (session == Session::Kill) return {StopReason::DebugTrap, true};
  if (session == Session::Ended) return {*last_stop_.ended};
  remove_all_breakpoints();
  watchpoints_.clear();
  m_.set_exception_hook(nullptr);
  return {m_.run(limit_)};
}

GdbStub::Session GdbStub::handle(RspConnection& conn, const std::string& p) {
  auto reply = [&](std::string_view text) { conn.send_packet(text); };
  if (p.empty()) {
    reply("");
    return Session::Continue;
  }
  const std::string args = p.substr(1);
  switch (p[0]) {
    case '?':
      reply(stop_reply(last_stop_));
      return Session::Continue;
    case 'g':
      reply(read_registers());
      return Session::Continue;
    case 'G': {
      const bool written = write_registers(args);
      if (written) history_changed();
      reply(written ? "OK" : "E01");
      return Session::Continue;
    }
    case 'p': {
      uint32_t n;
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
      std::memcpy(&v, bytes.data(), 4);
      const bool written = write_register(n, v);
      if (written) history_changed();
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
      const std::string data = args.substr(colon + 1);
      if (p[0] == 'X') bytes = unescape_binary(data);
      else if (!hex_to_bytes(data, bytes)) bytes.clear();
      if (bytes.size() != length) reply("E01");
      else if (length == 0) reply("OK");
      else if (write_memory(addr, bytes)) {
        history_changed();
        reply("OK");
      } else reply("E01");
      return Session::Continue;
    }
    case 'c':
    case 's': {
      uint32_t addr;
      if (!args.empty() && parse_hex(args, addr)) {
        write_register(reg::kPc, addr);
        history_changed();
      }
      last_stop_ = resume(conn, p[0] == 's');
      note_progress();
      reply(stop_reply(last_stop_));
      return last_stop_.ended ? Session::Ended : Session::Continue;
    }
    case 'b':
      if (reverse_ && (args == "s" || args == "c")) {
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
    reply("OK");
    conn.set_no_ack(true);
  } else if (p.rfind("qXfer:features:read:", 0) == 0) reply(xfer_features(p));
  else if (p == "qAttached" || p.rfind("qAttached:", 0) == 0) reply("1");
  else if (p.rfind("qSymbol", 0) == 0) reply("OK");
  else if (p.rfind("vKill", 0) == 0) {
    reply("OK");
    return Session::Kill;
  } else reply("");
  return Session::Continue;
}

std::string GdbStub::stop_reply(const Stop& stop) const {
  if (stop.ended)
    return std::string(1, 'W').append(hex_byte(static_cast<unsigned>(exit_status(m_, *stop.ended))));
  return std::string(1, 'T').append(hex_byte(static_cast<unsigned>(stop.signal))).append(stop.watch);
}

GdbStub::Stop GdbStub::resume(RspConnection& conn, bool single_step) {
  const std::optional<ReportedWatch> reported = std::exchange(reported_watch_, std::nullopt);
  if (single_step) return step_over_branch();
  const CpuState& s = m_.cpu();
  // GDB steps an instruction with a breakpoint at the next address and a
  // continue. From a delay slot the instruction after the slot is not its
  // successor when the branch is taken: a breakpoint there stands for the
  // branch target, where the stop falls after the slot.
  if (s.in_delay_slot && s.npc != s.pc + 4 && breakpoints_.contains(s.pc + 4))
    return from_reason(step_in_limit());
  if (watchpoints_.empty()) return run_fast(conn);
  // GDB resumes a reported watchpoint stop without checking that access again.
  const bool skip_first = reported && reported->icount == s.icount && reported->pc == s.pc;
  return run_watched(conn, skip_first);
}

GdbStub::Stop GdbStub::from_reason(std::optional<StopReason> reason) {
  Stop stop;
  if (!reason) return stop;  // a completed step: SIGTRAP
  switch (*reason) {
    case StopReason::DebugTrap:
      stop.signal = trap_signal_;
      break;
    case StopReason::Interrupted:
      stop.signal = gdb_signal::kInt;
      leave_delay_slot();
      break;
    case StopReason::Limit:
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
    if (step_in_limit()) break;
  }
}

GdbStub::Stop GdbStub::run_fast(RspConnection& conn) {
  for (;;) {
    const uint64_t icount = m_.cpu().icount;
    const uint64_t chunk = std::min(kChunk, instructions_to_checkpoint());
    const uint64_t until = limit_ - icount > chunk ? icount + chunk : limit_;
    const StopReason reason = m_.run(until);
    note_progress();
    if (reason != StopReason::Limit || m_.cpu().icount >= limit_) return from_reason(reason);
    if (conn.take_interrupt() || conn.closed()) return from_reason(StopReason::Interrupted);
  }
}

std::optional<GdbStub::Watchpoint> GdbStub::watch_hit() const {
  const std::optional<uint32_t> word = m_.peek_word(m_.cpu().pc);
  if (!word) return std::nullopt;
  const std::optional<DataAccess> access = data_access(m_.cpu(), *word);
  if (!access) return std::nullopt;
  for (const Watchpoint& w : watchpoints_) {
    const bool kind_matches = w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == access->store;
    const bool overlaps =
        access->addr < uint64_t{w.addr} + w.length && w.addr < uint64_t{access->addr} + access->size;
    if (kind_matches && overlaps) return w;
  }
  return std::nullopt;
}

GdbStub::Stop GdbStub::run_watched(RspConnection& conn, bool skip_first) {
  for (uint64_t n = 0;; ++n) {
    const std::optional<Watchpoint> hit = n == 0 && skip_first ? std::nullopt : watch_hit();
    if (hit) {
      // A stop in a delay slot would lose the pending branch for GDB: finish
      // the slot first, and report the stop at the branch target. Otherwise
      // the access is still to come when GDB resumes.
      if (m_.cpu().in_delay_slot) leave_delay_slot();
      else reported_watch_ = ReportedWatch{m_.cpu().icount, m_.cpu().pc};
      static const char* const kNames[] = {"watch", "rwatch", "awatch"};
      char text[32];
      std::snprintf(text, sizeof text, "%s:%x;", kNames[static_cast<int>(hit->kind) - 2], hit->addr);
      Stop stop;
      stop.watch = text;
      return stop;
    }
    if (m_.cpu().icount >= limit_) return from_reason(StopReason::Limit);
    if (const std::optional<StopReason> reason = m_.step()) return from_reason(reason);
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
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < length && Ram::contains(addr + i); ++i) {
    bytes.push_back(m_.ram().host()[addr + i - Ram::kBase]);
  }
  if (bytes.empty() && length > 0) return "E01";
  for (const auto& [bp, original] : breakpoints_) {
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t at = bp + k - addr;
      if (bp + k >= addr && at < bytes.size()) bytes[at] = static_cast<uint8_t>(original >> (8 * k));
    }
  }
  return to_hex(bytes.data(), bytes.size());
}

bool GdbStub::write_memory(uint32_t addr, const std::vector<uint8_t>& bytes) {
  if (!m_.poke_bytes(addr, bytes)) return false;
  // Writes over a patched breakpoint change the word it will restore.
  for (auto& [bp, original] : breakpoints_) {
    if (bp + 4 > addr && bp < addr + bytes.size()) {
      original = *m_.peek_word(bp);
      poke_word(bp, kBreakWord);
    }
  }
  return true;
}

std::string GdbStub::breakpoint_packet(const std::string& p) {
  const bool insert = p[0] == 'Z';
  const char type = p.size() > 1 ? p[1] : '?';
  uint32_t addr, length;
  const std::string args = p.size() > 3 ? p.substr(3) : "";
  const char end = args.find(';') != std::string::npos ? ';' : '\0';  // conditions may follow
  if (p.size() < 3 || p[2] != ',' || !parse_addr_length(args, addr, length, end)) return "E01";
  if (type == '0') {
    if (!insert) remove_breakpoint(addr);
    return !insert || insert_breakpoint(addr) ? "OK" : "E01";
  }
  if (type >= '2' && type <= '4') {
    const Watchpoint w{addr, length == 0 ? 1 : length, static_cast<WatchKind>(type - '0')};
    if (insert && uint64_t{w.addr} + w.length > 0x100000000u) return "E01";  // would wrap past 0xffffffff
    if (insert) {
      watchpoints_.push_back(w);
    } else {
      std::erase_if(watchpoints_, [&](const Watchpoint& x) {
        return x.addr == w.addr && x.length == w.length && x.kind == w.kind;
      });
    }
    return "OK";
  }
  return "";  // hardware breakpoints (Z1) are not offered
}

void GdbStub::remove_all_breakpoints() {
  while (!breakpoints_.empty()) remove_breakpoint(breakpoints_.begin()->first);
}

bool GdbStub::insert_breakpoint(uint32_t addr) {
  if (breakpoints_.contains(addr)) return true;
  const std::optional<uint32_t> word = m_.peek_word(addr);
  if (!word) return false;
  breakpoints_[addr] = *word;
  poke_word(addr, kBreakWord);
  return true;
}

void GdbStub::remove_breakpoint(uint32_t addr) {
  const auto it = breakpoints_.find(addr);
  if (it == breakpoints_.end()) return;
  const uint32_t original = it->second;
  breakpoints_.erase(it);
  poke_word(addr, original);
}

void GdbStub::poke_word(uint32_t addr, uint32_t word) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  m_.poke_bytes(addr, bytes);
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
  std::string reply(1, offset + part.size() >= xml.size() ? 'l' : 'm');
  return reply.append(part);
}

}  // namespace boardsim::debug
