/*
 * Drives the simulated machine on behalf of the panel. Runner::run() alternates between carrying
 * out the commands that pages left in the hub and letting the machine execute until it is woken,
 * waits for input or stops for good. publish() turns the machine's state into a Snapshot for the
 * hub, and answers to memory queries go back through the hub too. paused_ and waiting_for_input_
 * carry the mode from one pass of the loop to the next.
 */
#include "runner.h"

#include <charconv>
#include <vector>

namespace boardsim::panel {
namespace {

constexpr std::chrono::milliseconds kIdleWait{100};
// How long a guest that waits for input is left stopped before it polls
// again (input, commands and requests for a snapshot end the wait at once).
constexpr std::chrono::milliseconds kInputWait{50};
// A shorter interval gives a rate too noisy to show.
constexpr std::chrono::milliseconds kMinRateInterval{20};

// Fine enough that one instruction shows (40 ns at 25 MHz).
uint64_t virtual_nanos(const Clock& clock, uint64_t cycles) {
  if (clock.real_time()) return clock.micros(cycles) * 1000;
  // The product is taken in 128 bits because cycles * 10^9 would pass 64 bits after about 18.4
  // billion cycles, some 12 minutes at 25 MHz.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1'000'000'000 / clock.hz());
}

Registers registers_of(const CpuState& cpu) {
  Registers r;
  for (unsigned i = 0; i < 32; ++i) r.gpr[i] = cpu.r[i];
  r.hi = cpu.hi;
  r.lo = cpu.lo;
  r.status = cpu.cp0.status;
  r.cause = cpu.cp0.cause();
  r.epc = cpu.cp0.epc;
  return r;
}

}  // namespace

void Runner::publish(RunState state, std::string end) {
  line_.flush();
  const CpuState& cpu = machine_.cpu();
  const auto now = std::chrono::steady_clock::now();
  if (state != RunState::Running) {
    // A board that does not run shows no rate, and the baseline moves along so that the time it
    // stood still is not averaged into the rate after it continues.
    guest_ips_ = 0;
    rate_instructions_ = cpu.icount;
    rate_time_ = now;
  } else if (now - rate_time_ >= kMinRateInterval) {
    // For example, 500,000 instructions in 25 ms give 20 million per second. Under 20 ms the old
    // rate and baseline stay, so the interval keeps growing until it is long enough.
    const double seconds = std::chrono::duration<double>(now - rate_time_).count();
    guest_ips_ = static_cast<double>(cpu.icount - rate_instructions_) / seconds;
    rate_instructions_ = cpu.icount;
    rate_time_ = now;
  }
  Snapshot s;
  s.run = state;
  s.waiting_for_input = state == RunState::Running && waiting_for_input_;
  s.instructions = cpu.icount;
  s.cycles = cpu.cycles();
  s.nanos = virtual_nanos(machine_.clock(), cpu.cycles());
  s.guest_ips = guest_ips_;
  s.led = machine_.devices().led.value();
  s.gpio = machine_.devices().gpio.value();
  s.pc = cpu.pc;
  s.regs = registers_of(cpu);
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

// Executes up to count instructions one at a time. A guest that waits for input does not end the
// stepping; other stop reasons do and are passed up to end the run, while nullopt means that all
// steps were done.
std::optional<StopReason> Runner::step(uint32_t count, uint64_t limit) {
  for (uint32_t i = 0; i < count; ++i) {
    if (machine_.cpu().icount >= limit) return StopReason::Limit;
    // A signal is looked for once in 1024 steps: a step of 1,000,000 checks 976 times, one under
    // 1024 not at all.
    if (i % 1024 == 1023 && interrupted_()) return StopReason::Interrupted;
    const auto stop = machine_.step();
    waiting_for_input_ = stop == StopReason::WaitingForInput;
    if (stop && !waiting_for_input_) return stop;
  }
  return std::nullopt;
}

// RAM only: reading a device register would change the device.
void Runner::answer_memory(const Command& c) {
  const std::string& query = c.bytes;
  uint32_t address = 0;
  if (query.starts_with("0x") || query.starts_with("0X")) {
    std::from_chars(query.data() + 2, query.data() + query.size(), address, 16);
  } else if (const auto found = symbols_.find_all(query); !found.empty()) {
    address = found.front()->addr;  // a global one where several have the name
  } else {
    hub_.reply(c.session, encode_memory_error(query, "the image has no symbol " + query));
    return;
  }
  std::vector<std::optional<uint8_t>> bytes(kMemoryViewBytes);
  for (uint32_t i = 0; i < kMemoryViewBytes; ++i) {
    // The sum wraps at 32 bits, and each byte is tested by itself, so a view across an edge of RAM
    // shows the bytes inside and leaves nullopt for the rest.
    const uint32_t at = address + i;
    if (Ram::contains(at)) bytes[i] = machine_.ram().host()[at - Ram::kBase];
  }
  hub_.reply(c.session, encode_memory(query, address, bytes));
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
      // Pausing first leaves the board paused after the steps, even if it was running before.
      paused_ = true;
      return step(c.count, limit);
    case CommandKind::Reset:
      reset_board();
      waiting_for_input_ = false;
      break;
    case CommandKind::Memory:
      answer_memory(c);
      break;
    case CommandKind::Keys:
      break;  // keys go straight to the UART
  }
  return std::nullopt;
}

StopReason Runner::run(uint64_t limit, bool start_at_once, const std::function<bool()>& interrupted) {
  interrupted_ = interrupted;
  machine_.devices().uart.stop_when_waiting = true;
  if (!start_at_once) {
    publish(RunState::WaitingForPage);
    while (!hub_.wait_for_page(kIdleWait)) {
      if (interrupted()) return StopReason::Interrupted;
    }
  }
  started_at_ = std::chrono::steady_clock::now();
  publish(RunState::Running);
  uint64_t published_at = machine_.cpu().icount;
  for (;;) {
    const std::vector<Command> commands = hub_.take_commands();
    for (const Command& c : commands) {
      if (auto stop = apply(c, limit)) return *stop;
    }
    if (interrupted()) return StopReason::Interrupted;
    const RunState state = paused_ ? RunState::Paused : RunState::Running;
    if (!commands.empty()) publish(state);
    if (paused_) {
      hub_.wait_for_input(kIdleWait, false);
      continue;
    }
    const StopReason reason = machine_.run(limit);
    const bool was_waiting = waiting_for_input_;
    waiting_for_input_ = reason == StopReason::WaitingForInput;
    if (waiting_for_input_) {
      // What the guest printed and read shows at once; a guest that only waits publishes nothing.
      if (!was_waiting || machine_.cpu().icount - published_at > 64) {
        publish(RunState::Running);
        published_at = machine_.cpu().icount;
      }
      hub_.wait_for_input(kInputWait, true);
      continue;
    }
    // Interrupted without a signal means the machine was only woken for a command or a snapshot,
    // so the loop publishes and goes round.
    if (reason != StopReason::Interrupted || interrupted()) return reason;
    publish(RunState::Running);
    published_at = machine_.cpu().icount;
  }
}

}  // namespace boardsim::panel
