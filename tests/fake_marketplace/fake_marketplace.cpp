// The loopback server behind fake::Marketplace. Binds 127.0.0.1 only.
#include "fake_marketplace.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "backend.h"
#include "pki.h"

namespace fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// The only path served as a WebSocket feed: upgrade requests here skip the normal reply path in
// serve_http, and feed_url() appends it to the base address.
constexpr std::string_view kFeedPath = "/api/v1/websocket/connect";
// With this token, each co_await yields its error code in a tuple instead of throwing, which is
// why every read, write and wait below checks ec itself.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Matches names case-insensitively and returns the first match in header order, so a repeated
// header yields its earliest value.
std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (detail::iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// One queued action for a feed connection.
struct FeedOut {
  // Text sends data as a text frame, Ping sends data as the ping payload, Close runs the close
  // handshake with code, and Drop closes the socket with no close frame; code is read only for
  // Close.
  enum Kind { Text, Ping, Close, Drop } kind;
  std::string data;
  std::uint16_t code = 0;
};

// Per-connection feed state; touched on the server thread only.
struct FeedConn {
  explicit FeedConn(const asio::any_io_executor& ex) : signal(ex) {}
  std::uint64_t id = 0;
  std::deque<FeedOut> queue;
  // Its expiry stays at time_point::max() while the writer waits, so a wait only ends through
  // cancel() or coroutine cancellation.
  asio::steady_timer signal;  // cancelled to wake the writer
  // Push first, then cancel: the woken writer sees a non-empty queue; if the writer is busy
  // instead, cancel() has no wait to end and the queue is checked on its next loop.
  void enqueue(FeedOut out) {
    queue.push_back(std::move(out));
    signal.cancel();
  }
};

using ScriptKey = std::pair<std::string, std::string>;

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const { return find_header(headers, name); }

// Takes the last value for name; '+' stays literal because plus_as_space is left false.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
  return detail::form_value(query, name);
}

std::optional<std::string> FeedClient::header(std::string_view name) const { return find_header(headers, name); }

std::string default_fixture_path() { return std::string(FAKE_MARKETPLACE_FIXTURE_DIR) + "/marketplace.json"; }

// Shared state: members below mu are guarded by it and read by test threads, while live and each
// FeedConn are touched only by the single server thread, which needs no lock for them.
struct Marketplace::Impl {
  Options opts;
  detail::Backend backend;
  detail::TestPki pki;
  std::unique_ptr<asio::io_context> ioc;
  std::unique_ptr<asio::ssl::context> ssl;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::map<ScriptKey, std::deque<Reply>> queued;
  std::map<ScriptKey, Reply> sticky;
  // Each entry is the value of releases when hold_next() ran; a request is held until releases
  // exceeds it.
  std::map<ScriptKey, std::deque<std::uint64_t>> holds;  // release count at hold_next()
  std::uint64_t releases = 0;
  std::vector<RecordedRequest> recorded;
  std::uint64_t next_seq = 0;
  std::uint64_t connections = 0;
  // Ids are handed out as feed.size() + 1 and entries are never removed, so id n always sits at
  // index n - 1, even after the connection closes.
  std::vector<FeedClient> feed;  // feed[id - 1]
  FeedBehaviour behaviour;

  std::map<std::uint64_t, std::shared_ptr<FeedConn>> live;  // server thread only

  // ---- bookkeeping (any thread) ----

  std::optional<Reply> take_script_locked(const std::string& method, const std::string& key) {
    // One-shot queued replies win over the sticky one; an emptied queue falls through to sticky,
    // which is copied out and so answers every later request.
    const ScriptKey k{method, key};
    if (auto it = queued.find(k); it != queued.end() && !it->second.empty()) {
      Reply r = std::move(it->second.front());
      it->second.pop_front();
      return r;
    }
    if (auto it = sticky.find(k); it != sticky.end()) return it->second;
    return std::nullopt;
  }

  std::optional<Reply> take_script(const RecordedRequest& rec) {
    std::lock_guard lock(mu);
    // The full target is tried before the bare path, so a script keyed "/x?a=1" answers only that
    // query, while one keyed "/x" answers "/x?a=2" and "/x" alike.
    if (rec.target != rec.path)
      if (auto r = take_script_locked(rec.method, rec.target)) return r;
    return take_script_locked(rec.method, rec.path);
  }

  std::optional<std::uint64_t> take_hold(const RecordedRequest& rec) {
    std::lock_guard lock(mu);
    // Holds are keyed by path only, so any query string on the request still matches.
    auto it = holds.find({rec.method, rec.path});
    if (it == holds.end() || it->second.empty()) return std::nullopt;
    const std::uint64_t at = it->second.front();
    it->second.pop_front();
    return at;
  }

  bool released_since(std::uint64_t at) const {
    std::lock_guard lock(mu);
    // Example: hold_next() at releases 2 stores 2; one release_held() makes releases 3 and frees
    // it. A release made before the held request arrives also counts, so it is not held at all.
    return releases > at;
  }

  void record(const RecordedRequest& rec) {
    std::lock_guard lock(mu);
    recorded.push_back(rec);
    // seq is assigned under mu, so numbers start at 1 and rise in recording order;
    // clear_requests() does not reset the counter.
    recorded.back().seq = ++next_seq;
    cv.notify_all();
  }

  template <class F>
  void with_feed(std::uint64_t id, F&& f) {
    std::lock_guard lock(mu);
    // Unknown ids are ignored, but waiters are still woken so their predicates rerun.
    if (id >= 1 && id <= feed.size()) f(feed[id - 1]);
    cv.notify_all();
  }

  // Queues an action for every open feed connection (id 0) or one.
  std::size_t feed_action(FeedOut out, std::uint64_t id) {
    // Target ids are gathered under mu; the queueing itself is posted to the server thread because
    // live and FeedConn belong to it. A connection that closes before the post runs is missing
    // from live and is skipped, but it still counts in the returned number.
    std::vector<std::uint64_t> targets;
    {
      std::lock_guard lock(mu);
      for (const auto& c : feed)
        if (c.open && (id == 0 || c.id == id)) targets.push_back(c.id);
    }
    if (!targets.empty())
      asio::post(*ioc, [this, targets, out] {
        for (auto t : targets)
          if (auto it = live.find(t); it != live.end()) it->second->enqueue(out);
      });
    return targets.size();
  }

  // ---- server thread ----

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor->async_accept(kTuple);
      if (ec) {
        // Exits once the acceptor is closed or its wait aborted, which is how shutdown ends this
        // loop; other accept errors just try again.
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
        continue;
      }
      std::uint64_t conn;
      {
        std::lock_guard lock(mu);
        // Counted before any TLS handshake, so a client that rejects the certificate still adds
        // one to connection_count().
        conn = ++connections;
      }
      if (opts.tls) asio::co_spawn(*ioc, serve_tls(std::move(sock), conn), asio::detached);
      else asio::co_spawn(*ioc, serve_http(beast::tcp_stream(std::move(sock)), conn, false), asio::detached);
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket sock, std::uint64_t conn) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(sock)), *ssl);
    // Caps the handshake at 10 seconds; the expiry is cleared afterwards so idle keep-alive
    // connections are not cut by it.
    beast::get_lowest_layer(stream).expires_after(10s);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
    if (ec) co_return;  // e.g. the client refused our certificate
    beast::get_lowest_layer(stream).expires_never();
    co_await serve_http(std::move(stream), conn, true);
  }

  // Hard close with errors ignored: the peer sees the connection end with no reply and, for TLS,
  // no close_notify.
  static void close_now(beast::tcp_stream& s) {
    beast::error_code ec;
    s.socket().close(ec);
  }
  static void close_now(beast::ssl_stream<beast::tcp_stream>& s) { close_now(beast::get_lowest_layer(s)); }

  static asio::awaitable<void> finish(beast::tcp_stream& s) {
    beast::error_code ec;
    // Half-closes only the send side, letting the client read to end of stream.
    s.socket().shutdown(tcp::socket::shutdown_send, ec);
    co_return;
  }
  static asio::awaitable<void> finish(beast::ssl_stream<beast::tcp_stream>& s) {
    // Bounds the TLS close_notify exchange to 2 seconds; its result is not checked.
    beast::get_lowest_layer(s).expires_after(2s);
    co_await s.async_shutdown(kTuple);
  }

  template <class Stream>
  asio::awaitable<void> serve_http(Stream stream, std::uint64_t conn, bool tls) {
    auto ex = co_await asio::this_coro::executor;
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(1 << 20);
      parser.body_limit(64 << 20);
      // A fresh parser per request (a parser handles one message), while buffer is kept so bytes
      // already read for the next pipelined request are not lost.
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
      if (ec) co_return;
      http::request<http::string_body> req = parser.release();

      RecordedRequest rec;
      rec.connection = conn;
      rec.tls = tls;
      rec.received_at = std::chrono::steady_clock::now();
      rec.method = std::string(req.method_string());
      rec.target = std::string(req.target());
      // Split at the first '?': "/a?b=1&c" gives path "/a" and query "b=1&c"; with no '?', path is
      // the whole target and query is empty.
      const auto q = rec.target.find('?');
      rec.path = rec.target.substr(0, q);
      rec.query = q == std::string::npos ? std::string() : rec.target.substr(q + 1);
      for (const auto& f : req) rec.headers.push_back({std::string(f.name_string()), std::string(f.value())});
      rec.body = req.body();
      // Recorded before any script, hold or delay, so wait_for_requests() sees requests that are
      // later held or never answered.
      record(rec);

      std::optional<Reply> scripted = take_script(rec);
      // A feed upgrade is served as a WebSocket unless a script with another status was found; a
      // scripted 101 skips the bearer check. Non-upgrade requests to this path fall through like
      // any other.
      if (rec.path == kFeedPath && websocket::is_upgrade(req) && (!scripted || scripted->status == 101)) {
        if (scripted || backend.feed_auth_ok(rec)) {
          co_await serve_feed(std::move(stream), std::move(req), rec);
          co_return;
        }
        // A refused upgrade gets a 401 that then goes through the usual hold, delay and write
        // steps.
        scripted = Reply::json(401, R"({"error":"unauthorized"})");
      }
      Reply reply = scripted ? std::move(*scripted) : backend.handle(rec);

      // Checked after the reply is chosen; release_held() runs on a test thread with no way to
      // wake this coroutine, so it polls every millisecond.
      if (const auto held = take_hold(rec)) {
        // Polled: release_held() comes from a test thread.
        while (!released_since(*held)) {
          asio::steady_timer t(ex, 1ms);
          co_await t.async_wait(kTuple);
        }
      }

      if (reply.delay > 0ms) {
        asio::steady_timer t(ex, reply.delay);
        co_await t.async_wait(kTuple);
      }
      if (reply.never_answer) {
        // Waits until the context is stopped or destroyed, keeping the connection open and silent.
        asio::steady_timer t(ex, asio::steady_timer::time_point::max());
        co_await t.async_wait(kTuple);
        co_return;
      }
      if (reply.close_without_reply) {
        close_now(stream);
        co_return;
      }
      if (reply.raw) {
        // Raw bytes go out unchanged and the connection then ends whatever keep-alive says; the
        // write error is not checked.
        co_await asio::async_write(stream, asio::buffer(*reply.raw), kTuple);
        co_await finish(stream);
        co_return;
      }

      http::response<http::string_body> res;
      res.version(11);
      res.result(static_cast<unsigned>(reply.status));
      bool has_type = false;
      for (const auto& h : reply.headers) {
        // Any scripted Content-Length is dropped because prepare_payload() computes it from the
        // body actually sent.
        if (detail::iequals(h.name, "Content-Length")) continue;
        res.insert(h.name, h.value);
        has_type = has_type || detail::iequals(h.name, "Content-Type");
      }
      // 1xx, 204 and 304 replies carry no body, so for example a 204 with body "x" is sent empty
      // and gets no default content type.
      const bool no_body = reply.status < 200 || reply.status == 204 || reply.status == 304;
      if (!no_body) {
        // JSON is assumed only for a non-empty body with no Content-Type of its own.
        if (!has_type && !reply.body.empty()) res.set(http::field::content_type, "application/json");
        res.body() = reply.body;
      }
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, res, kTuple);
      if (wec) co_return;
      // Without keep-alive the connection is finished and the loop ends; otherwise the next
      // request is read on the same stream.
      if (!res.keep_alive()) {
        co_await finish(stream);
        co_return;
      }
    }
  }

  template <class Stream>
  asio::awaitable<void> serve_feed(Stream stream, http::request<http::string_body> req, RecordedRequest rec) {
    auto ex = co_await asio::this_coro::executor;
    // Any stream expiry is cleared so the WebSocket's own timeouts, set next, are the only ones in
    // force.
    beast::get_lowest_layer(stream).expires_never();
    websocket::stream<Stream> ws(std::move(stream));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = 5s;
    // No idle timeout and no automatic pings, so every ping the client sees comes from feed_ping()
    // or ping_interval.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.read_message_max(16 << 20);
    // Accepts using the request serve_http already read, replying 101 on this stream.
    auto [ec] = co_await ws.async_accept(req, kTuple);
    if (ec) co_return;

    auto conn = std::make_shared<FeedConn>(ex);
    FeedBehaviour b;
    {
      std::lock_guard lock(mu);
      FeedClient c;
      // The id and the behaviour snapshot are taken under one lock, so set_feed_behaviour() calls
      // made after this point do not affect this connection.
      c.id = feed.size() + 1;
      c.target = rec.target;
      c.headers = rec.headers;
      c.accepted_at = std::chrono::steady_clock::now();
      c.open = true;
      feed.push_back(std::move(c));
      conn->id = feed.size();
      b = behaviour;
      cv.notify_all();
    }
    live[conn->id] = conn;
    const std::uint64_t id = conn->id;
    // ws is captured by reference; it lives in this coroutine frame until the awaited group below
    // has finished. Pongs are appended in arrival order and the client's close code and reason are
    // stored.
    ws.control_callback([this, id, &ws](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) with_feed(id, [&](FeedClient& c) { c.pongs.emplace_back(payload); });
      else if (kind == websocket::frame_type::close)
        with_feed(id, [&](FeedClient& c) {
          c.client_close = FeedClose{static_cast<std::uint16_t>(ws.reason().code),
                                     std::string(ws.reason().reason.data(), ws.reason().reason.size())};
        });
    });
    // Greetings go out first, in order. If both flags are set, Close is queued ahead of Drop and
    // the writer returns after Close, so Drop never runs.
    for (const auto& g : b.greeting) conn->enqueue({FeedOut::Text, g});
    if (b.close_after_upgrade) conn->enqueue({FeedOut::Close, "", 1000});
    if (b.drop_after_upgrade) conn->enqueue({FeedOut::Drop, ""});

    // The first of the three to finish cancels the others: the reader ends on close or error, the
    // writer on Close, Drop or a write error, the pinger only when cancelled.
    co_await (feed_reader(ws, id) || feed_writer(ws, conn) || feed_pinger(conn, b.ping_interval));

    // Removing the entry makes later posted feed actions skip this id, and marking it closed wakes
    // wait_for_feed_closed().
    live.erase(id);
    with_feed(id, [](FeedClient& c) { c.open = false; });
    close_now(beast::get_lowest_layer(ws));
  }

  template <class WS>
  asio::awaitable<void> feed_reader(WS& ws, std::uint64_t id) {
    for (;;) {
      beast::flat_buffer buf;
      auto [ec, n] = co_await ws.async_read(buf, kTuple);
      if (ec) co_return;
      // Text and binary messages alike are stored as strings.
      with_feed(id, [&](FeedClient& c) { c.messages.push_back(beast::buffers_to_string(buf.data())); });
    }
  }

  template <class WS>
  asio::awaitable<void> feed_writer(WS& ws, std::shared_ptr<FeedConn> conn) {
    for (;;) {
      // A while loop because both enqueue() and group cancellation end the wait; the cancellation
      // state below tells them apart.
      while (conn->queue.empty()) {
        conn->signal.expires_at(asio::steady_timer::time_point::max());
        co_await conn->signal.async_wait(kTuple);
        asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
        // Cancellation from the || group ends the writer; a plain cancel() from enqueue() leaves
        // the state at none and the queue is checked again.
        if (cs.cancelled() != asio::cancellation_type::none) co_return;
      }
      FeedOut out = std::move(conn->queue.front());
      conn->queue.pop_front();
      switch (out.kind) {
        case FeedOut::Text: {
          ws.text(true);
          auto [ec, n] = co_await ws.async_write(asio::buffer(out.data), kTuple);
          if (ec) co_return;
          break;
        }
        case FeedOut::Ping: {
          // Control frames are limited to 125 bytes of payload by the WebSocket protocol, so
          // longer payloads are cut to 125 bytes.
          auto [ec] = co_await ws.async_ping(websocket::ping_data(out.data.substr(0, 125)), kTuple);
          if (ec) co_return;
          break;
        }
        case FeedOut::Close: {
          websocket::close_reason reason;
          // A zero code leaves the default close reason in place.
          if (out.code != 0) reason.code = out.code;
          co_await ws.async_close(reason, kTuple);
          // The socket is closed whether or not the close handshake succeeded.
          close_now(beast::get_lowest_layer(ws));
          co_return;
        }
        case FeedOut::Drop:
          close_now(beast::get_lowest_layer(ws));
          co_return;
      }
    }
  }

  // With no interval the timer is set to the far future, so the pinger only waits until the ||
  // group cancels it.
  asio::awaitable<void> feed_pinger(std::shared_ptr<FeedConn> conn, std::optional<std::chrono::milliseconds> every) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex);
    for (;;) {
      if (every) t.expires_after(*every);
      else t.expires_at(asio::steady_timer::time_point::max());
      auto [ec] = co_await t.async_wait(kTuple);
      if (ec) co_return;
      // Pings go through the writer's queue, so they never overlap a frame already being written.
      conn->enqueue({FeedOut::Ping, "keepalive"});
    }
  }
};

// ---------------------------------------------------------------------------

Marketplace::Marketplace(Options options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.opts = options;
  // "-" starts with an empty object as data; an empty fixture_file means the default fixture.
  if (options.fixture_file == "-") {
    m.backend.load(json::object());
  } else {
    std::string error;
    const std::string path = options.fixture_file.empty() ? default_fixture_path() : options.fixture_file;
    if (!load_fixture_file(path, &error)) throw std::runtime_error("fake marketplace: " + error);
  }
  if (options.tls) {
    // The wrong-host certificate names only "wrong-host.invalid", so a client that checks host
    // names against it should refuse the handshake.
    m.pki = options.tls_wrong_host ? detail::make_test_pki({"wrong-host.invalid"}, {})
                                   : detail::make_test_pki({"localhost"}, {"127.0.0.1"});
    // An empty CA certificate is treated as a failure to create the PKI.
    if (m.pki.ca_cert_pem.empty()) throw std::runtime_error("fake marketplace: cannot make test certificates");
    m.ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    beast::error_code ec;
    m.ssl->use_certificate_chain(asio::buffer(m.pki.server_cert_pem), ec);
    if (!ec) m.ssl->use_private_key(asio::buffer(m.pki.server_key_pem), asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("fake marketplace: TLS set-up: " + ec.message());
  }
  // Concurrency hint 1 matches the single thread that runs this context, which is what lets live
  // and FeedConn go unlocked.
  m.ioc = std::make_unique<asio::io_context>(1);
  m.acceptor = std::make_unique<tcp::acceptor>(*m.ioc);
  beast::error_code ec;
  // Loopback only: this server must never be reachable from another host.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
  m.acceptor->open(endpoint.protocol(), ec);
  if (!ec) m.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) m.acceptor->bind(endpoint, ec);
  if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("fake marketplace: cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                             ec.message());
  // With port 0 the system picks a free port, read back here so port() and the URLs report it.
  m.port = m.acceptor->local_endpoint().port();
  asio::co_spawn(*m.ioc, m.accept_loop(), asio::detached);
  // The thread holds m by reference; impl_ keeps Impl alive until the destructor has joined it.
  m.thread = std::thread([&m] { m.ioc->run(); });
}

Marketplace::~Marketplace() {
  Impl& m = *impl_;
  // Stopping before the join means the thread returns even while sessions are still suspended.
  m.ioc->stop();
  if (m.thread.joinable()) m.thread.join();
  // The map's references and the acceptor are dropped while the context they were created on still
  // exists.
  m.live.clear();
  m.acceptor.reset();
  m.ioc.reset();  // destroys the sessions still pending, closing their sockets
}

std::uint16_t Marketplace::port() const { return impl_->port; }
bool Marketplace::tls() const { return impl_->opts.tls; }

std::string Marketplace::base_url() const {
  return std::string(impl_->opts.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
std::string Marketplace::base_url_localhost() const {
  // Uses the host name "localhost", which the normal test certificate names, for clients that need
  // to match the certificate to a host name.
  return std::string(impl_->opts.tls ? "https" : "http") + "://localhost:" + std::to_string(impl_->port);
}
std::string Marketplace::feed_url() const {
  return std::string(impl_->opts.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(impl_->port) +
         std::string(kFeedPath);
}

std::string Marketplace::ca_pem() const { return impl_->pki.ca_cert_pem; }

// Truncates the file; without TLS the CA PEM is empty, so an empty file is written. Returns
// whether the flush succeeded.
bool Marketplace::write_ca_file(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << impl_->pki.ca_cert_pem;
  return static_cast<bool>(out.flush());
}

void Marketplace::load_fixture(const json& fixture) { impl_->backend.load(fixture); }

bool Marketplace::load_fixture_file(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read fixture " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // Parsing with exceptions off: a syntax error yields a discarded value instead of throwing.
  json fixture = json::parse(ss.str(), nullptr, false);
  if (fixture.is_discarded() || !fixture.is_object()) {
    if (error) *error = "fixture is not a JSON object: " + path;
    return false;
  }
  impl_->backend.load(fixture);
  return true;
}

json Marketplace::data() const { return impl_->backend.data(); }
void Marketplace::add_service_request(const json& request) { impl_->backend.add_service_request(request); }
std::string Marketplace::api_key() const { return impl_->backend.api_key(); }
std::string Marketplace::issue_id_token(const std::string& email) { return impl_->backend.issue_id_token(email); }
std::string Marketplace::refresh_token_for(const std::string& id_token) const {
  return impl_->backend.refresh_token_for(id_token);
}
void Marketplace::revoke_id_tokens() { impl_->backend.revoke_id_tokens(); }
void Marketplace::revoke_refresh_tokens() { impl_->backend.revoke_refresh_tokens(); }
void Marketplace::set_accept_any_token(bool accept) { impl_->backend.set_accept_any_token(accept); }
void Marketplace::set_token_lifetime(std::string seconds_text) {
  impl_->backend.set_token_lifetime(std::move(seconds_text));
}
void Marketplace::set_google_account(const std::string& email) { impl_->backend.set_google_account(email); }

// Appends to any replies already queued for the key; each one answers one request, in order.
void Marketplace::script(const std::string& method, const std::string& key, std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mu);
  auto& q = impl_->queued[{method, key}];
  for (auto& r : replies) q.push_back(std::move(r));
}

void Marketplace::set_reply(const std::string& method, const std::string& key, Reply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->sticky[{method, key}] = std::move(reply);
}

// Holds and the release count are left untouched.
void Marketplace::clear_scripts() {
  std::lock_guard lock(impl_->mu);
  impl_->queued.clear();
  impl_->sticky.clear();
}

void Marketplace::hold_next(const std::string& method, const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->holds[{method, path}].push_back(impl_->releases);
}

void Marketplace::release_held() {
  std::lock_guard lock(impl_->mu);
  ++impl_->releases;
}

std::vector<RecordedRequest> Marketplace::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

// An empty method matches any method; path is compared exactly and never includes the query.
std::vector<RecordedRequest> Marketplace::requests_to(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded)
    if ((method.empty() || r.method == method) && r.path == path) out.push_back(r);
  return out;
}

std::size_t Marketplace::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded.size();
}

std::size_t Marketplace::count(const std::string& method, const std::string& path) const {
  return requests_to(method, path).size();
}

void Marketplace::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

// Counts the total recorded, so after clear_requests() n is counted from zero again.
bool Marketplace::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

std::size_t Marketplace::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

// Applies only to feed connections upgraded after this call.
void Marketplace::set_feed_behaviour(FeedBehaviour behaviour) {
  std::lock_guard lock(impl_->mu);
  impl_->behaviour = std::move(behaviour);
}

std::vector<FeedClient> Marketplace::feed_clients() const {
  std::lock_guard lock(impl_->mu);
  return impl_->feed;
}

std::size_t Marketplace::open_feed_count() const {
  std::lock_guard lock(impl_->mu);
  std::size_t n = 0;
  for (const auto& c : impl_->feed) n += c.open ? 1 : 0;
  return n;
}

// Counts every feed connection ever accepted, closed ones included.
bool Marketplace::wait_for_feed_clients(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->feed.size() >= n; });
}

// Id 0 waits until no feed is open; an id that matches no connection is satisfied at once.
bool Marketplace::wait_for_feed_closed(std::uint64_t id, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] {
    for (const auto& c : impl_->feed)
      if (c.open && (id == 0 || c.id == id)) return false;
    return true;
  });
}

// An unknown id never satisfies the predicate, so the wait runs to its timeout unless a feed with
// that id appears.
bool Marketplace::wait_for_pongs(std::uint64_t id, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(
      lock, timeout, [&] { return id >= 1 && id <= impl_->feed.size() && impl_->feed[id - 1].pongs.size() >= n; });
}

bool Marketplace::wait_for_feed_messages(std::uint64_t id, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(
      lock, timeout, [&] { return id >= 1 && id <= impl_->feed.size() && impl_->feed[id - 1].messages.size() >= n; });
}

// Returns how many open connections were targeted; id 0 targets every open one.
std::size_t Marketplace::feed_push(const std::string& text, std::uint64_t id) {
  return impl_->feed_action({FeedOut::Text, text}, id);
}
std::size_t Marketplace::feed_ping(const std::string& payload, std::uint64_t id) {
  return impl_->feed_action({FeedOut::Ping, payload}, id);
}
std::size_t Marketplace::feed_close(std::uint16_t code, std::uint64_t id) {
  return impl_->feed_action({FeedOut::Close, "", code}, id);
}
std::size_t Marketplace::feed_drop(std::uint64_t id) { return impl_->feed_action({FeedOut::Drop, ""}, id); }

json Marketplace::new_request_message(std::uint64_t request_id, double lat, double lng, const std::string& request_type,
                                      const std::string& description) {
  return {{"type", "assistance_request.new"},
          {"data",
           {{"assistance_request_id", request_id},
            {"request_type", request_type},
            {"description", description},
            {"location", {{"latitude", lat}, {"longitude", lng}}}}}};
}

json Marketplace::request_updated_message(std::uint64_t request_id, const std::string& status) {
  return {{"type", "assistance_request.updated"},
          {"data", {{"assistance_request_id", request_id}, {"status", status}}}};
}

// order_id appears both at the top level and as the assistance_request_id inside data.
json Marketplace::offer_accepted_message(std::uint64_t order_id, std::uint64_t offer_id) {
  return {{"type", "offer.accepted"},
          {"order_id", order_id},
          {"data", {{"offer_id", offer_id}, {"assistance_request_id", order_id}}}};
}

}  // namespace fake
