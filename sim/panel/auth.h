// Who may use the panel: requests must carry the access token in the query
// and come through the loopback address the panel listens on, from pages the
// panel served itself (checked through Host and Origin, so other web pages
// and DNS rebinding cannot reach it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim::panel {

// 32 random bytes as 64 lower-case hex digits, from the kernel's generator.
std::string make_token();

// The value of `name` in the query part of a request target, undecoded.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name);
// The target without its query.
std::string_view target_path(std::string_view target);

enum class Refusal { None, BadHost, ForeignOrigin, NoToken };
const char* refusal_text(Refusal r);

class AccessGate {
 public:
  AccessGate(std::string token, uint16_t port) : token_(std::move(token)), port_(port) {}
  const std::string& token() const { return token_; }

  // `origin` is absent for plain navigations; a WebSocket handshake must
  // carry one, since every browser sends it there.
  Refusal check(std::string_view host, std::optional<std::string_view> origin, std::string_view target,
                bool websocket) const;

 private:
  bool own_host(std::string_view host) const;
  bool own_origin(std::string_view origin) const;
  std::string token_;
  uint16_t port_;
};

}  // namespace boardsim::panel
