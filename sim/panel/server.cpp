/*
 * Serves the panel over HTTP and WebSocket on the loopback address, from one thread that runs the
 * io_context. An accepted connection becomes an HttpSession, which reads one request, passes it
 * through the access gate and then answers it or hands its socket to a WsSession. Output flows
 * from the hub: notify() arms a flush, and each page is then offered what changed since its last
 * update; commands and keys flow back into the hub. listen() must succeed before start(), port()
 * or url(), and stop() drains the pages and joins the thread.
 */
#include "server.h"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <deque>
#include <list>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "assets.h"
#include "auth.h"
#include "display_model.h"
#include "hex_digit.h"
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
constexpr size_t kMaxPageId = 32;

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The page's own id for its input stream: up to 32 hex digits.
std::string page_id(std::string_view target) {
  const auto id = query_value(target, "page");
  if (!id || id->empty() || id->size() > kMaxPageId) return {};
  for (const char c : *id)
    if (hex_digit(c) < 0) return {};
  return std::string(*id);
}

// Where a page that connects again has its UART output up to (its query's
// `uart`); 0 for a new page.
uint64_t uart_resume(std::string_view target) {
  const auto value = query_value(target, "uart");
  uint64_t n = 0;
  if (!value || std::from_chars(value->data(), value->data() + value->size(), n).ec != std::errc{}) return 0;
  return n;
}

// "name.log" as a Content-Disposition value, the UTF-8 name percent-encoded.
std::string attachment(std::string_view image) {
  std::string name(image.empty() ? "uart" : image);
  name += ".log";
  std::string encoded;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: a space
  // gives %20, and é (C3 A9) gives %C3%A9.
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '.' || b == '-' || b == '_';
    if (plain) {
      encoded.push_back(ch);
    } else {
      encoded += '%';
      encoded += kDigits[b >> 4];
      encoded += kDigits[b & 15];
    }
  }
  return "attachment; filename=\"uart.log\"; filename*=UTF-8''" + encoded;
}

class WsSession;
class HttpSession;

}  // namespace

// The state that the sessions share. Handlers run on the one loop thread and so use it without
// locks; other threads hand over work by posting to ioc.
struct Server::Impl {
  Impl(Hub& h, LogOnce& l, std::string image) : hub(h), log(l), image_name(std::move(image)) {}

  void accept();
  void make_room_for_request();
  void tick();
  void schedule_flush();
  void flush();
  void begin_shutdown(std::chrono::milliseconds drain);
  void stop_when_idle(std::chrono::steady_clock::time_point deadline);
  size_t open_pages();

  Hub& hub;
  LogOnce& log;
  std::string image_name;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  // Empty until listen() knows the port; parsed requests are checked against it before they are
  // routed.
  std::optional<AccessGate> gate;
  net::steady_timer tick_timer{ioc}, flush_timer{ioc}, drain_timer{ioc}, accept_retry{ioc};
  bool flush_armed = false;
  std::chrono::steady_clock::time_point last_flush{};
  // Weak, because a session lives only through the handlers of its pending operations: when the
  // last one ends without starting another, the session goes away and its entry expires.
  std::vector<std::weak_ptr<WsSession>> sessions;
  std::list<std::weak_ptr<HttpSession>> requests;  // oldest first
  size_t responses = 0;                            // being written
  uint64_t next_session = 1;
  bool stopping = false;
  std::thread thread;
};

namespace {

// One page's live connection: sends updates, reads commands and input.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // A page may claim more output than this hub has, so the position is clamped: a claim of 5000
  // with 3000 bytes available starts at 3000. A page without an id gets a name such as session-7,
  // which cannot equal a page's hex id.
  WsSession(Server::Impl& server, tcp::socket socket, std::string page, uint64_t uart_from)
      : server_(server),
        hub_(server.hub),
        ws_(std::move(socket)),
        page_(std::move(page)),
        id_(server.next_session++),
        uart_pos_(std::min(uart_from, server.hub.uart_end())) {
    if (page_.empty()) page_ = "session-" + std::to_string(id_);
  }
  ~WsSession() {
    // Pairs with session_opened() in on_accept(); a handshake that failed was never counted.
    // stop_when_idle() relies on this count reaching zero.
    if (opened_) hub_.session_closed(id_);
  }

  void start(http::request<http::string_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = Server::kRequestTimeout;
    timeouts.idle_timeout = Server::kPageSilence;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxFrameBytes);
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  bool open() const { return opened_ && !closing_; }

  // Queues what changed since the last update unless a write is still under
  // way (then the next flush catches up: a slow page gets fewer, larger updates).
  void offer() {
    if (!opened_ || closing_) return;
    if (writing_) {
      behind_ = true;
      return;
    }
    for (std::string& r : hub_.take_replies(id_)) outbox_.push_back(std::move(r));
    std::string uart;
    uint64_t skipped = 0;
    // Fills uart and skipped and moves uart_pos_ on. more_uart_ tells on_write() that output
    // remains beyond this update's limit, so another one follows.
    const Snapshot s =
        hub_.read(uart_pos_, uart, skipped, Server::kMaxUartPerUpdate, Server::kMaxUartBehind, more_uart_);
    const auto input = hub_.input_progress(page_);
    // The first test also protects the dereference in the second: when only one side has a value,
    // the expression is already true and sent_input_ is not touched.
    const bool input_moved =
        input.has_value() != sent_input_.has_value() ||
        (input && (input->accepted != sent_input_->accepted || input->read != sent_input_->read));
    if (s.seq != sent_seq_ || !uart.empty() || skipped != 0 || input_moved) {
      sent_seq_ = s.seq;
      sent_input_ = input;
      outbox_.push_back(encode_update(s, uart, skipped, hub_.log().size(), input));
    }
    send_next();
  }

  // Tells a page that hears nothing else that the board is still there.
  void keep_alive(std::chrono::steady_clock::time_point now) {
    if (!opened_ || closing_ || writing_ || now - last_write_ < Server::kAliveInterval) return;
    outbox_.push_back(encode_alive());
    send_next();
  }

  // Sends what is left; the page closes the connection once it has the end.
  void finish() {
    offer();
    // From now on on_write() offers the rest itself, without the flush timer, which
    // begin_shutdown() has cancelled.
    finishing_ = true;
  }

  void drop() {
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    opened_ = true;
    hub_.session_opened();
    server_.sessions.push_back(weak_from_this());
    behind_ = true;  // the state follows the greeting even while nothing new is published
    outbox_.push_back(encode_hello(
        {server_.image_name, DisplayModel::kLines, DisplayModel::kColumns, hub_.input_progress(page_)}));
    send_next();
    read();
  }

  void read() {
    in_.clear();
    ws_.async_read(in_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, size_t) {
    if (ec) {
      if (ec == websocket::error::message_too_big) server_.log.report("an oversized panel message");
      // No new read or write starts after this, so the session ends with its last pending handler.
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
      // While the server stops, messages are still read, because the read is what notices that the
      // page closed, but they no longer act.
      if (parsed.command && !server_.stopping) take(std::move(*parsed.command));
    }
    read();
  }

  // Input goes under the page's id, which a page that reconnects can bring again, whereas a
  // command carries the session id so that a reply reaches this very connection.
  void take(Command c) {
    if (c.kind == CommandKind::Keys) {
      hub_.post_input(page_, c.offset, c.bytes);
      server_.schedule_flush();  // the page learns at once what was taken
      return;
    }
    c.session = id_;
    hub_.post(std::move(c));
  }

  void send_next() {
    if (writing_ || outbox_.empty() || closing_) return;
    // The stream allows one write at a time, and async_write() does not copy the text, so it moves
    // into out_, which stays untouched until on_write().
    out_ = std::move(outbox_.front());
    outbox_.pop_front();
    writing_ = true;
    last_write_ = std::chrono::steady_clock::now();
    ws_.text(true);
    ws_.async_write(net::buffer(out_), beast::bind_front_handler(&WsSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, size_t) {
    writing_ = false;
    if (ec) {
      closing_ = true;
      return;
    }
    // Queued messages go first. Only then is a page that was offered something during the write,
    // or has output left, served again: at once while finishing, otherwise at the pace of the
    // flush timer.
    if (!outbox_.empty()) return send_next();
    if (behind_ || more_uart_) {
      behind_ = false;
      if (finishing_) offer();
      else server_.schedule_flush();
    }
  }

  Server::Impl& server_;
  Hub& hub_;  // outlives the server, and so every session
  websocket::stream<beast::tcp_stream> ws_;
  std::string page_;
  uint64_t id_;
  beast::flat_buffer in_;
  std::string out_;
  std::deque<std::string> outbox_;
  bool opened_ = false, writing_ = false, behind_ = false, finishing_ = false, closing_ = false;
  bool more_uart_ = false;
  uint64_t uart_pos_, sent_seq_ = 0;
  std::optional<InputQueue::Progress> sent_input_;
  std::chrono::steady_clock::time_point last_write_{};
};

// One HTTP request: the page and its files, the UART log, or the WebSocket handshake.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  ~HttpSession() {
    // The response counts until the session is destroyed, which is after the write handler has
    // run, so the shutdown waits for it up to its deadline.
    if (responding_) --server_.responses;
  }

  void start() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(Server::kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  // Still waiting for its request: an idle or half-open connection.
  bool waiting_for_request() const { return !answered_; }
  void drop() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void on_read(beast::error_code ec, size_t) {
    // Set before any outcome is looked at: from here on make_room_for_request() leaves the
    // connection alone.
    answered_ = true;
    if (ec == http::error::header_limit || ec == http::error::body_limit) {
      server_.log.report("an oversized HTTP request");
      return respond(http::status::payload_too_large, "request too large\n");
    }
    if (ec) {
      // A client that left, a timeout and a read aborted by drop() are ordinary ends and are not
      // reported.
      if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
          ec != net::error::operation_aborted)
        server_.log.report("a malformed HTTP request");
      return;
    }
    request_ = parser_->release();
    const auto origin_field = request_.find(http::field::origin);
    std::optional<std::string_view> origin;
    if (origin_field != request_.end()) origin = view(origin_field->value());
    const bool upgrade = websocket::is_upgrade(request_);
    const std::string_view target = view(request_.target());
    // Checked before any routing, so the log, the files and the WebSocket handshake all pass the
    // same gate. target and path are views into request_, which must stay in place while they are
    // used.
    const Refusal refusal = server_.gate->check(view(request_[http::field::host]), origin, target, upgrade);
    if (refusal != Refusal::None) {
      server_.log.report(refusal_text(refusal));
      return respond(
          http::status::forbidden,
          "boardsim panel: access refused; open the address that boardsim printed, with its token\n");
    }
    const std::string_view path = target_path(target);
    if (upgrade) return upgrade_to_page(path, target);
    if (request_.method() != http::verb::get && request_.method() != http::verb::head)
      return respond(http::status::method_not_allowed, "only GET\n");
    if (path == "/log") return send_log();
    const std::optional<Asset> asset = find_asset(path);
    if (!asset) return respond(http::status::not_found, "not found\n");
    std::string body(asset->body);
    if (path == "/") replace_token(body);
    respond(http::status::ok, std::move(body), asset->content_type);
  }

  void upgrade_to_page(std::string_view path, std::string_view target) {
    if (path != "/ws") return respond(http::status::not_found, "not found\n");
    if (server_.stopping) return respond(http::status::service_unavailable, "the run has ended\n");
    if (server_.open_pages() >= Server::kMaxPages) {
      server_.log.report("a page beyond the " + std::to_string(Server::kMaxPages) + " open at once");
      return respond(http::status::service_unavailable, "too many pages are open\n");
    }
    // The request's timeout ends here, as WsSession sets timeouts of its own on the WebSocket
    // stream. page_id() and uart_resume() take what they need from target before start() moves the
    // request it points into.
    stream_.expires_never();
    std::make_shared<WsSession>(server_, stream_.release_socket(), page_id(target), uart_resume(target))
        ->start(std::move(request_));
  }

  void replace_token(std::string& page) const {
    static constexpr std::string_view kPlaceholder = "__TOKEN__";
    for (size_t at = page.find(kPlaceholder); at != std::string::npos; at = page.find(kPlaceholder, at))
      page.replace(at, kPlaceholder.size(), server_.gate->token());
  }

  // The page and its address carry the token, so it is kept out of caches (no-store) and out of
  // Referer headers (no-referrer). keep_alive(false) fits a session that reads a single request.
  template <class Body>
  void set_common_fields(http::response<Body>& res) const {
    res.set(http::field::server, "boardsim-panel");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy",
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.keep_alive(false);
  }

  template <class Body>
  void write_response(std::shared_ptr<http::response<Body>> res) {
    responding_ = true;
    ++server_.responses;
    stream_.expires_after(std::chrono::seconds(60));
    // The handler holds both the session and the response, because async_write() only refers to
    // the message. Closing the sending side then tells the client that the answer is complete.
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  // Everything the guest sent since the start, as far as it is now.
  void send_log() {
    beast::error_code ec;
    beast::file_posix file;
    const int fd = server_.hub.log().open_for_reading();
    if (fd < 0) return respond(http::status::internal_server_error, "the UART log cannot be read\n");
    file.native_handle(fd);
    auto res = std::make_shared<http::response<http::file_body>>(http::status::ok, 11);
    set_common_fields(*res);
    res->set(http::field::content_type, "text/plain; charset=iso-8859-1");
    res->set(http::field::content_disposition, attachment(server_.image_name));
    res->body().reset(std::move(file), ec);
    if (ec) return respond(http::status::internal_server_error, "the UART log cannot be read\n");
    // Content-Length comes from the size that reset() found, so bytes the guest adds during the
    // transfer are not part of this answer.
    res->prepare_payload();
    if (request_.method() == http::verb::head) {
      auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
      set_common_fields(*head);
      head->set(http::field::content_type, "text/plain; charset=iso-8859-1");
      head->content_length(res->body().size());
      return write_response(head);
    }
    write_response(res);
  }

  void respond(http::status status, std::string body, std::string_view type = "text/plain; charset=utf-8") {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    set_common_fields(*res);
    res->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    const bool head = request_.method() == http::verb::head;
    res->body() = std::move(body);
    // The length is set before the body is cleared, so HEAD reports what GET would send: for the
    // 10 bytes of the "not found" text, Content-Length is 10 and no body follows.
    res->prepare_payload();
    if (head) res->body().clear();
    write_response(res);
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  bool answered_ = false, responding_ = false;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      make_room_for_request();
      auto session = std::make_shared<HttpSession>(*this, std::move(socket));
      requests.push_back(session);
      session->start();
      accept();
      return;
    }
    // Out of file descriptors, for example: try again a little later instead of spinning.
    accept_retry.expires_after(std::chrono::milliseconds(100));
    accept_retry.async_wait([this](beast::error_code) {
      if (acceptor.is_open()) accept();
    });
  });
}

// At the limit, the oldest connection that has not sent its request yet
// gives way: idle and half-open connections cannot keep a page out.
void Server::Impl::make_room_for_request() {
  std::erase_if(requests, [](const std::weak_ptr<HttpSession>& s) { return s.expired(); });
  if (requests.size() < Server::kMaxRequests) return;
  // The list is in order of arrival, so the first match is the oldest. If no connection is still
  // waiting, none is closed and the new one is accepted all the same.
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    if (auto s = it->lock(); s && s->waiting_for_request()) {
      log.report("connections beyond the " + std::to_string(Server::kMaxRequests) +
                 " waiting for their request (the oldest were closed)");
      // Closing the socket aborts the pending read; its handler finds operation_aborted and lets
      // go of the session.
      s->drop();
      requests.erase(it);
      return;
    }
  }
}

// Erases expired entries on the way, so it must not be called while sessions is being walked.
size_t Server::Impl::open_pages() {
  std::erase_if(sessions, [](const std::weak_ptr<WsSession>& s) { return s.expired(); });
  size_t n = 0;
  for (const auto& weak : sessions) {
    if (auto s = weak.lock(); s && s->open()) ++n;
  }
  return n;
}

void Server::Impl::tick() {
  hub.tick();
  const auto now = std::chrono::steady_clock::now();
  for (const auto& weak : sessions) {
    if (auto s = weak.lock()) s->keep_alive(now);
  }
  tick_timer.expires_after(kUpdateInterval);
  tick_timer.async_wait([this](beast::error_code ec) {
    if (!ec) tick();
  });
}

// Limits flushes to one per kUpdateInterval: with the last one a quarter of the interval ago the
// timer waits the other three quarters, and after a longer pause it fires at once. Calls while it
// is armed add nothing, since the flush reads the state of that later moment.
void Server::Impl::schedule_flush() {
  if (flush_armed) return;
  flush_armed = true;
  const auto since = std::chrono::steady_clock::now() - last_flush;
  flush_timer.expires_after(since >= kUpdateInterval ? std::chrono::steady_clock::duration::zero()
                                                     : kUpdateInterval - since);
  flush_timer.async_wait([this](beast::error_code ec) {
    // Cleared even when the timer was cancelled, or no later flush could be armed.
    flush_armed = false;
    if (!ec) flush();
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
  // From here on new pages are refused and commands ignored; plain HTTP requests are still
  // answered until the loop ends.
  stopping = true;
  flush_timer.cancel();
  for (const auto& weak : sessions) {
    if (auto s = weak.lock()) s->finish();
  }
  stop_when_idle(std::chrono::steady_clock::now() + drain);
}

// Ends the loop once every page has its last update and closed, and every
// answer is written, or at the deadline.
void Server::Impl::stop_when_idle(std::chrono::steady_clock::time_point deadline) {
  if ((hub.sessions() == 0 && responses == 0) || std::chrono::steady_clock::now() >= deadline) {
    beast::error_code ignored;
    acceptor.close(ignored);
    // Makes run() return without waiting for remaining handlers, which lets stop() join the
    // thread.
    ioc.stop();
    return;
  }
  drain_timer.expires_after(std::chrono::milliseconds(10));
  drain_timer.async_wait([this, deadline](beast::error_code) { stop_when_idle(deadline); });
}

Server::Server(Hub& hub, LogOnce& log, std::string image_name)
    : impl_(std::make_unique<Impl>(hub, log, std::move(image_name))) {}

Server::~Server() {
  // A std::thread that is still joinable when destroyed terminates the program. With no drain time
  // the first idle check already ends the loop.
  if (impl_->thread.joinable()) stop(std::chrono::milliseconds(0));
}

// Each step runs only if the ones before it succeeded, so ec holds the first failure. With port 0
// the system picks a free one, which is why the gate takes the port from the socket and not from
// the argument.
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

// Needs an open acceptor: local_endpoint() throws before listen() has opened it and again once the
// shutdown has closed it.
uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->gate->token();
}

void Server::start() {
  // The first accept and tick are armed before the thread exists, so they cannot race with it, and
  // they give run() pending work; without any it would return at once.
  impl_->accept();
  impl_->tick();
  impl_->thread = std::thread([impl = impl_.get()] {
    // Idle pages leave the loop with timers only; it ends at stop().
    impl->ioc.run();
  });
}

void Server::notify() {
  // Posting lets another thread, such as the simulation's, ask for a flush: the timer and
  // flush_armed are then touched only on the loop.
  net::post(impl_->ioc, [impl = impl_.get()] { impl->schedule_flush(); });
}

void Server::stop(std::chrono::milliseconds drain) {
  // A second call, or one without start(), does nothing. The call must not come from the loop
  // thread, which would wait for itself.
  if (!impl_->thread.joinable()) return;
  net::post(impl_->ioc, [impl = impl_.get(), drain] { impl->begin_shutdown(drain); });
  impl_->thread.join();
}

}  // namespace boardsim::panel
