// A GDB remote stub for the simulated board. It holds the machine before its
// first instruction until GDB connects, then runs it on GDB's commands.
// Software breakpoints live in the machine's decoded code, not in RAM, so the
// guest keeps reading and writing its own words. Write watchpoints on RAM are
// checked by the execution paths at full speed; read and access watchpoints
// switch continuing to one instruction at a time so that every data access
// can be checked before it is made. Watchpoints outside RAM are refused:
// device registers change on reads and writes of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checkpoints.h"
#include "machine.h"
#include "rsp_connection.h"

namespace boardsim::debug {

// Reverse execution: periodic checkpoints and a log of outside input.
struct ReverseSettings {
  bool enabled = true;
  size_t budget_bytes = size_t{256} << 20;  // checkpoints and log together
  uint64_t interval = 10'000'000;           // instructions between checkpoints
};

class GdbStub : private ExceptionHook {
 public:
  struct Outcome {
    StopReason reason;    // why the run ended
    bool killed = false;  // GDB killed the program (reason is then meaningless)
  };

  GdbStub(Machine& machine, uint64_t limit, const ReverseSettings& reverse = {});
  ~GdbStub() override;

  // Accepts one connection on `listen_fd`, serves it, and after a detach or
  // a lost connection runs on without the debugger.
  Outcome serve(int listen_fd);
  // The same on a connected socket, which it closes.
  Outcome serve_connection(int fd);

  // Exit status the stub reports to GDB (and boardsim exits with) for a stop.
  static int exit_status(const Machine& machine, StopReason reason);
  // Host memory that the recorded history takes (0 without reverse execution).
  size_t reverse_memory_bytes() const;
  // One line about the recorded history (empty without reverse execution).
  std::string history_summary() const;

 private:
  enum class WatchKind { Write = 2, Read = 3, Access = 4 };
  struct Watchpoint {
    uint32_t addr, length;
    WatchKind kind;
    bool operator==(const Watchpoint&) const = default;
  };
  // How a resume ended: a signal for GDB, or the end of the program.
  struct Stop {
    int signal = 5;
    std::string watch;  // "watch:addr;" and the like, when a watchpoint hit
    std::optional<StopReason> ended;
  };
  struct Hit;
  struct ScanCache;
  enum class Session { Continue, Detach, Kill, Ended };

  Action on_exception(ExcCode code, uint32_t pc) override;

  Session handle(RspConnection& conn, const std::string& packet);
  Session resume_packet(RspConnection& conn, bool single_step, std::optional<uint32_t> addr);
  Session vcont(RspConnection& conn, const std::string& packet);
  std::string monitor(const std::string& hex_command, RspConnection& conn);
  std::string seek(uint64_t icount);
  std::string stop_reply(const Stop& stop) const;
  Stop resume(RspConnection& conn, bool single_step);
  Stop run_fast(RspConnection& conn);
  Stop run_watched(RspConnection& conn, bool skip_first);
  Stop step_over_branch();
  std::optional<StopReason> step_in_limit();
  Stop from_reason(std::optional<StopReason> reason);
  std::optional<Watchpoint> watch_hit() const;
  Stop watch_stop(const Watchpoint& w) const;
  std::optional<Watchpoint> take_store_watch_hit();
  bool all_watches_are_stores() const;
  void arm_store_watches(bool on);
  void leave_delay_slot();

  std::string read_registers() const;
  bool write_register(unsigned n, uint32_t value);
  bool write_registers(const std::string& hex);
  std::optional<uint32_t> read_register(unsigned n) const;
  std::string read_memory(uint32_t addr, uint32_t length) const;
  bool write_memory(uint32_t addr, const std::vector<uint8_t>& bytes);
  bool memory_holds(uint32_t addr, const std::vector<uint8_t>& bytes) const;
  std::string breakpoint_packet(const std::string& packet);
  std::string xfer_features(const std::string& packet) const;
  bool insert_breakpoint(uint32_t addr);
  void remove_breakpoint(uint32_t addr);
  void remove_all_breakpoints();

  // Reverse execution (gdb_reverse.cpp).
  struct Reverse;
  void start_reverse(const ReverseSettings& settings);
  std::string reverse_features() const;
  void note_progress();
  uint64_t instructions_to_checkpoint() const;
  void history_changed();
  Stop reverse_step();
  Stop reverse_continue(RspConnection& conn);
  const std::vector<Hit>* hits_before(size_t checkpoint, const Position& end, RspConnection& conn);
  bool scan_until(const Position& end, ScanCache& cache, RspConnection& conn);
  void go_to_hit(const Hit& hit);
  bool restore_before(const Position& p);
  void restore_checkpoint(size_t index);
  void advance_to(const Position& target);
  std::optional<StopReason> run_quietly(uint64_t icount);
  std::optional<StopReason> quiet_step();
  void sync_breakpoints();
  void capture_checkpoint();
  class Quiet;

  class InterruptibleLine;

  Machine& m_;
  uint64_t limit_;
  std::unique_ptr<InterruptibleLine> line_;  // below the replay log: outlives it
  std::unique_ptr<Reverse> reverse_;
  std::set<uint32_t> breakpoints_;  // as GDB set them
  std::set<uint32_t> installed_;    // in the machine: GDB removes and inserts them at every stop
  std::vector<Watchpoint> watchpoints_;
  RspConnection* conn_ = nullptr;  // while a session is served
  // Where the program ended while GDB was attached: continuing from there ends it.
  std::optional<Position> end_stop_at_;
  int trap_signal_ = 5;  // signal of the last DebugTrap stop
  Stop last_stop_{};
  // Where the last watchpoint stop was reported, before the access was made.
  struct ReportedWatch {
    uint64_t icount;
    uint32_t pc;
  };
  std::optional<ReportedWatch> reported_watch_;
};

}  // namespace boardsim::debug
