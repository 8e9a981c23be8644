// The panel's HTTP and WebSocket server on 127.0.0.1, on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "hub.h"
#include "log_once.h"

namespace boardsim::panel {

class Server {
 public:
  static constexpr std::chrono::milliseconds kUpdateInterval{33};  // at most ~30 updates a second
  // A page hears from the board at least this often, so it can tell a lost connection.
  static constexpr std::chrono::milliseconds kAliveInterval{1000};
  // UART output in one update at most: a page that lags catches up over
  // several, and one more than kMaxUartBehind behind goes on with the newest
  // output (the terminal says how much it leaves out; the log has it all).
  // So a page draws at most about 500 KB a second, however fast the guest prints.
  static constexpr size_t kMaxUartPerUpdate = 16 * 1024;
  static constexpr size_t kMaxUartBehind = 64 * 1024;
  // Connections: HTTP requests not answered yet (the oldest of them gives way
  // to a new one), open pages, and how long each may stay silent.
  static constexpr size_t kMaxRequests = 128;
  static constexpr size_t kMaxPages = 64;
  static constexpr std::chrono::seconds kRequestTimeout{5};
  static constexpr std::chrono::seconds kPageSilence{10};

  Server(Hub& hub, LogOnce& log, std::string image_name);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0: any free port); false with `error` otherwise.
  bool listen(uint16_t port, std::string& error);
  uint16_t port() const;
  // The page's address with its access token.
  std::string url() const;
  void start();
  // A new snapshot is there; safe from any thread.
  void notify();
  // Sends the last snapshot to every page and waits, at most `drain`, for
  // the pages to take it (and the log) and close; then ends the thread.
  void stop(std::chrono::milliseconds drain);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace boardsim::panel
