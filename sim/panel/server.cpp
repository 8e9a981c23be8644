#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "assets.h"
#include "auth.h"
#include "display_model.h"
#include "protocol.h"

namespace boardsim::panel {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kMaxHeaderBytes = 8 * 1024;
constexpr size_t kMaxBodyBytes = 4 * 1024;
// Larger WebSocket messages end the connection; up to this size they are read and dropped.
constexpr size_t kMaxFrameBytes = 64 * 1024;
constexpr std::chrono::seconds kRequestTimeout{15};

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

class WsSession;

}  // namespace

struct Server::Impl {
  Impl(Hub& h, LogOnce& l, std::string image) : hub(h), log(l), image_name(std::move(image)) {}

  void accept();
  void tick();
  void schedule_flush();
  void flush();
  void begin_shutdown(std::chrono::milliseconds drain);
  void stop_when_idle(std::chrono::steady_clock::time_point deadline);

  Hub& hub;
  LogOnce& log;
  std::string image_name;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::optional<AccessGate> gate;
  net::steady_timer tick_timer{ioc}, flush_timer{ioc}, drain_timer{ioc}, accept_retry{ioc};
  bool flush_armed = false;
  std::chrono::steady_clock::time_point last_flush{};
  std::vector<std::weak_ptr<WsSession>> sessions;
  bool stopping = false;
  std::thread thread;
};

namespace {

// One page's live connection: sends updates, reads commands.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server::Impl& server, tcp::socket socket)
      : server_(server), hub_(server.hub), ws_(std::move(socket)) {}
  ~WsSession() {
    if (opened_) hub_.session_closed();
  }

  void start(http::request<http::string_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxFrameBytes);
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  // Sends the latest state unless a write is still under way (then the next
  // flush catches up: a slow page gets fewer, larger updates).
  void offer() {
    if (!opened_ || closing_) return;
    if (writing_) {
      behind_ = true;
      return;
    }
    std::string uart;
    uint64_t skipped = 0;
    const Snapshot s = server_.hub.read(uart_pos_, uart, skipped);
    if (s.seq == sent_seq_ && uart.empty() && skipped == 0) return;
    sent_seq_ = s.seq;
    write(encode_update(s, uart, skipped));
  }

  // Sends what is left, then closes the connection.
  void finish() {
    offer();
    finishing_ = true;
    if (!writing_) close();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    opened_ = true;
    server_.hub.session_opened();
    server_.sessions.push_back(weak_from_this());
    behind_ = true;  // the state follows the greeting even while nothing new is published
    write(encode_hello(server_.image_name, DisplayModel::kLines, DisplayModel::kColumns));
    read();
  }

  void read() {
    in_.clear();
    ws_.async_read(in_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, size_t) {
    if (ec) {
      if (ec == websocket::error::message_too_big) server_.log.report("an oversized panel message");
      closing_ = true;
      return;
    }
    if (!ws_.got_text()) {
      server_.log.report("a binary panel message");
    } else {
      const auto data = in_.cdata();
      const std::string_view text(static_cast<const char*>(data.data()), data.size());
      ParsedCommand parsed = parse_command(text);
      if (parsed.error == ParseError::Oversized) server_.log.report("an oversized panel message");
      if (parsed.error == ParseError::Malformed) server_.log.report("a malformed panel message");
      if (parsed.command && !server_.stopping) server_.hub.post(std::move(*parsed.command));
    }
    read();
  }

  void write(std::string message) {
    out_ = std::move(message);
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(out_), beast::bind_front_handler(&WsSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, size_t) {
    writing_ = false;
    if (ec) {
      closing_ = true;
      return;
    }
    if (finishing_) {
      if (behind_) {
        behind_ = false;
        offer();
        if (writing_) return;
      }
      close();
    } else if (behind_) {
      behind_ = false;
      server_.schedule_flush();
    }
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
  }

  Server::Impl& server_;
  Hub& hub_;  // outlives the server, and so every session
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::string out_;
  bool opened_ = false, writing_ = false, behind_ = false, finishing_ = false, closing_ = false;
  uint64_t uart_pos_ = 0, sent_seq_ = 0;
};

// One HTTP request: the page and its files, or the WebSocket handshake.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void start() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

 private:
  void on_read(beast::error_code ec, size_t) {
    if (ec == http::error::header_limit || ec == http::error::body_limit) {
      server_.log.report("an oversized HTTP request");
      return respond(http::status::payload_too_large, "request too large\n");
    }
    if (ec) {
      if (ec != http::error::end_of_stream && ec != beast::error::timeout)
        server_.log.report("a malformed HTTP request");
      return;
    }
    request_ = parser_->release();
    const auto origin_field = request_.find(http::field::origin);
    std::optional<std::string_view> origin;
    if (origin_field != request_.end()) origin = view(origin_field->value());
    const bool upgrade = websocket::is_upgrade(request_);
    const std::string_view target = view(request_.target());
    const Refusal refusal = server_.gate->check(view(request_[http::field::host]), origin, target, upgrade);
    if (refusal != Refusal::None) {
      server_.log.report(refusal_text(refusal));
      return respond(
          http::status::forbidden,
          "boardsim panel: access refused; open the address that boardsim printed, with its token\n");
    }
    const std::string_view path = target_path(target);
    if (upgrade) {
      if (path != "/ws") return respond(http::status::not_found, "not found\n");
      stream_.expires_never();
      std::make_shared<WsSession>(server_, stream_.release_socket())->start(std::move(request_));
      return;
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head)
      return respond(http::status::method_not_allowed, "only GET\n");
    const std::optional<Asset> asset = find_asset(path);
    if (!asset) return respond(http::status::not_found, "not found\n");
    std::string body(asset->body);
    if (path == "/") replace_token(body);
    respond(http::status::ok, std::move(body), asset->content_type);
  }

  void replace_token(std::string& page) const {
    static constexpr std::string_view kPlaceholder = "__TOKEN__";
    for (size_t at = page.find(kPlaceholder); at != std::string::npos; at = page.find(kPlaceholder, at))
      page.replace(at, kPlaceholder.size(), server_.gate->token());
  }

  void respond(http::status status, std::string body, std::string_view type = "text/plain; charset=utf-8") {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "boardsim-panel");
    res->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("X-Frame-Options", "DENY");
    res->set("Referrer-Policy", "no-referrer");
    res->set("Content-Security-Policy",
             "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
             "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res->keep_alive(false);
    const bool head = request_.method() == http::verb::head;
    res->body() = std::move(body);
    res->prepare_payload();
    if (head) res->body().clear();
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      std::make_shared<HttpSession>(*this, std::move(socket))->start();
      accept();
      return;
    }
    // Out of file descriptors, for example: try again a little later instead of spinning.
    accept_retry.expires_after(std::chrono::milliseconds(100));
    accept_retry.async_wait([this](beast::error_code) {
      if (!stopping) accept();
    });
  });
}

void Server::Impl::tick() {
  hub.tick();
  tick_timer.expires_after(kUpdateInterval);
  tick_timer.async_wait([this](beast::error_code ec) {
    if (!ec && !stopping) tick();
  });
}

void Server::Impl::schedule_flush() {
  if (flush_armed || stopping) return;
  flush_armed = true;
  const auto since = std::chrono::steady_clock::now() - last_flush;
  flush_timer.expires_after(since >= kUpdateInterval ? std::chrono::steady_clock::duration::zero()
                                                     : kUpdateInterval - since);
  flush_timer.async_wait([this](beast::error_code ec) {
    flush_armed = false;
    if (!ec && !stopping) flush();
  });
}

void Server::Impl::flush() {
  last_flush = std::chrono::steady_clock::now();
  std::erase_if(sessions, [](const std::weak_ptr<WsSession>& s) { return s.expired(); });
  for (const auto& weak : sessions) {
    if (auto s = weak.lock()) s->offer();
  }
}

void Server::Impl::begin_shutdown(std::chrono::milliseconds drain) {
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  tick_timer.cancel();
  flush_timer.cancel();
  accept_retry.cancel();
  for (const auto& weak : sessions) {
    if (auto s = weak.lock()) s->finish();
  }
  sessions.clear();  // each session lives on until its last handler is done
  stop_when_idle(std::chrono::steady_clock::now() + drain);
}

// Ends the loop once every page has its last update and is closed, or at the deadline.
void Server::Impl::stop_when_idle(std::chrono::steady_clock::time_point deadline) {
  if (hub.sessions() == 0 || std::chrono::steady_clock::now() >= deadline) {
    ioc.stop();
    return;
  }
  drain_timer.expires_after(std::chrono::milliseconds(10));
  drain_timer.async_wait([this, deadline](beast::error_code) { stop_when_idle(deadline); });
}

Server::Server(Hub& hub, LogOnce& log, std::string image_name)
    : impl_(std::make_unique<Impl>(hub, log, std::move(image_name))) {}

Server::~Server() {
  if (impl_->thread.joinable()) stop(std::chrono::milliseconds(0));
}

bool Server::listen(uint16_t port, std::string& error) {
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) {
    impl_->gate.emplace(make_token(), a.local_endpoint().port());
    return true;
  }
  error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  return false;
}

uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->gate->token();
}

void Server::start() {
  impl_->accept();
  impl_->tick();
  impl_->thread = std::thread([impl = impl_.get()] {
    // Idle pages leave the loop with timers only; it ends at stop().
    impl->ioc.run();
  });
}

void Server::notify() {
  net::post(impl_->ioc, [impl = impl_.get()] { impl->schedule_flush(); });
}

void Server::stop(std::chrono::milliseconds drain) {
  if (!impl_->thread.joinable()) return;
  net::post(impl_->ioc, [impl = impl_.get(), drain] { impl->begin_shutdown(drain); });
  impl_->thread.join();
}

}  // namespace boardsim::panel
