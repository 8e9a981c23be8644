// The hand-over between the simulation thread and the network thread. The
// simulation thread publishes snapshots and UART output and picks up
// commands and input; the network thread reads the latest snapshot and
// queues what the pages send. Every lock is held only to copy a little
// data, so the simulation never waits for the network.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "input_queue.h"
#include "log_once.h"
#include "panel_snapshot.h"
#include "protocol.h"
#include "uart_log.h"

namespace boardsim::panel {

class Hub {
 public:
  static constexpr size_t kUartHistory =
      256 * 1024;  // at least this much is kept for pages that connect later or lag
  static constexpr size_t kMaxPendingCommands = 256;

  explicit Hub(LogOnce& log) : log_(log) {}

  // Set once before the threads start. `wake` makes a running simulation
  // return to its loop soon (safe from any thread); `published` is called on
  // the simulation thread after each publish.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }
  void set_published(std::function<void()> published) { published_ = std::move(published); }

  // --- simulation thread
  void publish(Snapshot s);
  void append_uart(std::string_view bytes);
  std::vector<Command> take_commands();
  bool take_key(uint8_t& byte) {
    return pending_keys_.load(std::memory_order_acquire) != 0 && take_queued_key(byte);
  }
  void drop_keys();
  // The answer to one session's request, sent to that page only.
  void reply(uint64_t session, std::string message);
  // Waits until a command arrives, a wake-up, the timeout, or with
  // `or_keys` until UART input is there.
  void wait_for_input(std::chrono::milliseconds timeout, bool or_keys);
  // Waits until a page has connected (true) or the timeout passed.
  bool wait_for_page(std::chrono::milliseconds timeout);

  // --- network thread
  void post(Command c);
  // Input of the page whose stream is `stream`; see InputQueue.
  void post_input(const std::string& stream, uint64_t offset, std::string_view bytes);
  std::optional<InputQueue::Progress> input_progress(const std::string& stream) const;
  std::vector<std::string> take_replies(uint64_t session);
  void session_opened();
  void session_closed(uint64_t session);
  int sessions() const;
  // The latest snapshot and up to `max_bytes` UART bytes from `uart_pos` on
  // (advanced); a page more than `max_behind` bytes behind the newest goes
  // on with the newest `max_bytes`. `skipped` counts the bytes passed over
  // (behind, or fallen out of the history), `more` tells that more are there.
  Snapshot read(uint64_t& uart_pos, std::string& uart, uint64_t& skipped, size_t max_bytes, size_t max_behind,
                bool& more) const;
  uint64_t latest_seq() const;
  // The stream offset just past the newest UART byte.
  uint64_t uart_end() const;
  const UartLog& log() const { return uart_log_; }
  // Called ~30 times a second while pages are open: asks a running
  // simulation for a fresh snapshot.
  void tick();

 private:
  bool take_queued_key(uint8_t& byte);

  LogOnce& log_;
  std::function<void()> wake_, published_;
  UartLog uart_log_;
  mutable std::mutex mutex_;
  std::condition_variable input_;
  Snapshot latest_;
  std::string uart_;
  uint64_t uart_base_ = 0;  // stream offset of uart_[0]
  std::deque<Command> commands_;
  InputQueue keys_;
  // keys_.pending() for a look without the lock: the guest polls the UART
  // status before every byte it sends.
  std::atomic<size_t> pending_keys_{0};
  std::map<uint64_t, std::vector<std::string>> replies_;
  int sessions_ = 0;
  bool ever_connected_ = false;
  bool woken_ = false;
};

}  // namespace boardsim::panel
