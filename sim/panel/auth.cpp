/*
 * Makes the access token, takes values out of a request target's query, and decides whether a
 * request is let in. The gate tests the host first, then the origin, then the token, and returns
 * the first reason that applies. The query helpers return views into the caller's string, which
 * must outlive them.
 */
#include "auth.h"

#include <sys/random.h>

#include <array>
#include <stdexcept>

namespace boardsim::panel {

std::string make_token() {
  std::array<unsigned char, 32> bytes{};
  size_t done = 0;
  // getrandom may fill only part of the buffer, so each round asks for the rest from where the
  // last one stopped.
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n <= 0) throw std::runtime_error("the kernel gives no random bytes for the panel's token");
    done += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 15]);
  }
  return token;
}

// Without a '?', find returns npos and substr then gives the whole target.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

// The first pair with the name wins. For "/?a&token=x", asking for "a" gives an empty value,
// "token" gives "x", and "b" gives nullopt, so a bare name differs from a missing one.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

const char* refusal_text(Refusal r) {
  switch (r) {
    case Refusal::None:
      return "allowed";
    case Refusal::BadHost:
      return "a request for another host name";
    case Refusal::ForeignOrigin:
      return "a request from a page the panel did not serve";
    case Refusal::NoToken:
      return "a request without the right access token";
  }
  return "a refused request";
}

namespace {

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool AccessGate::own_host(std::string_view host) const {
  const size_t colon = host.rfind(':');
  // The port is required and compared as text: with port 8080, "localhost:8080" passes, while
  // "localhost" and "localhost:08080" do not.
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port_)) return false;
  const std::string_view name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost";
}

bool AccessGate::own_origin(std::string_view origin) const {
  return origin.substr(0, 7) == "http://" && own_host(origin.substr(7));
}

Refusal AccessGate::check(std::string_view host, std::optional<std::string_view> origin,
                          std::string_view target, bool websocket) const {
  if (!own_host(host)) return Refusal::BadHost;
  // Only a plain request may lack an origin; one that is present must match in both cases.
  if ((websocket && !origin) || (origin && !own_origin(*origin))) return Refusal::ForeignOrigin;
  const auto token = query_value(target, "token");
  if (!token || !same_secret(*token, token_)) return Refusal::NoToken;
  return Refusal::None;
}

}  // namespace boardsim::panel
