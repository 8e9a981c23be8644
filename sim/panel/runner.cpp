#include "runner.h"

namespace boardsim::panel {
namespace {

constexpr std::chrono::milliseconds kIdleWait{100};
// A shorter interval gives a rate too noisy to show.
constexpr std::chrono::milliseconds kMinRateInterval{20};

// Fine enough that one instruction shows (40 ns at 25 MHz).
uint64_t virtual_nanos(const Clock& clock, uint64_t cycles) {
  if (clock.real_time()) return clock.micros(cycles) * 1000;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1'000'000'000 / clock.hz());
}

}  // namespace

void Runner::publish(RunState state, std::string end) {
  line_.flush();
  const CpuState& cpu = machine_.cpu();
  const auto now = std::chrono::steady_clock::now();
  if (state != RunState::Running) {
    guest_ips_ = 0;
    rate_instructions_ = cpu.icount;
    rate_time_ = now;
  } else if (now - rate_time_ >= kMinRateInterval) {
    const double seconds = std::chrono::duration<double>(now - rate_time_).count();
    guest_ips_ = static_cast<double>(cpu.icount - rate_instructions_) / seconds;
    rate_instructions_ = cpu.icount;
    rate_time_ = now;
  }
  Snapshot s;
  s.run = state;
  s.instructions = cpu.icount;
  s.cycles = cpu.cycles();
  s.nanos = virtual_nanos(machine_.clock(), cpu.cycles());
  s.guest_ips = guest_ips_;
  s.led = machine_.devices().led.value();
  s.gpio = machine_.devices().gpio.value();
  s.pc = cpu.pc;
  s.display = display_.lines();
  s.end = std::move(end);
  hub_.publish(std::move(s));
}

void Runner::reset_board() {
  machine_.load(image_);
  Devices& d = machine_.devices();
  d.led.write(0, 4, 0);
  d.gpio.write(0, 4, 0);
  const uint64_t now = machine_.clock().micros(machine_.cpu().cycles());
  d.timer.set_sec(now, 0);
  d.timer.set_usec(now, 0);
  display_.clear();
  hub_.drop_keys();
}

std::optional<StopReason> Runner::step(uint32_t count, uint64_t limit) {
  for (uint32_t i = 0; i < count; ++i) {
    if (machine_.cpu().icount >= limit) return StopReason::Limit;
    if (i % 1024 == 1023 && interrupted_()) return StopReason::Interrupted;
    if (auto stop = machine_.step()) return stop;
  }
  return std::nullopt;
}

std::optional<StopReason> Runner::apply(const Command& c, uint64_t limit) {
  switch (c.kind) {
    case CommandKind::Pause:
      paused_ = true;
      break;
    case CommandKind::Continue:
      paused_ = false;
      break;
    case CommandKind::Step:
      paused_ = true;
      return step(c.count, limit);
    case CommandKind::Reset:
      reset_board();
      break;
    case CommandKind::Keys:
      break;  // keys go straight to the UART
  }
  return std::nullopt;
}

StopReason Runner::run(uint64_t limit, bool start_at_once, const std::function<bool()>& interrupted) {
  interrupted_ = interrupted;
  if (!start_at_once) {
    publish(RunState::WaitingForPage);
    while (!hub_.wait_for_page(kIdleWait)) {
      if (interrupted()) return StopReason::Interrupted;
    }
  }
  started_at_ = std::chrono::steady_clock::now();
  publish(RunState::Running);
  for (;;) {
    const std::vector<Command> commands = hub_.take_commands();
    for (const Command& c : commands) {
      if (auto stop = apply(c, limit)) return *stop;
    }
    if (interrupted()) return StopReason::Interrupted;
    if (paused_) {
      if (!commands.empty()) publish(RunState::Paused);
      hub_.wait_for_input(kIdleWait);
      continue;
    }
    if (!commands.empty()) publish(RunState::Running);
    const StopReason reason = machine_.run(limit);
    if (reason != StopReason::Interrupted || interrupted()) return reason;
    publish(RunState::Running);
  }
}

}  // namespace boardsim::panel
