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
  // Sends the last snapshot to every page, closes the connections (waiting
  // at most `drain` for slow ones) and ends the thread.
  void stop(std::chrono::milliseconds drain);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace boardsim::panel
