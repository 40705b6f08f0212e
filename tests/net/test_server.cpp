#include "test_server.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace nettest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

namespace {

asio::awaitable<void> hang() {
  asio::steady_timer t(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  (void)co_await t.async_wait(kTuple);
}

FieldList fields_of(const http::fields& f) {
  FieldList out;
  for (const auto& field : f) out.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

}  // namespace

ServerBase::ServerBase(std::optional<KeyPair> tls) : acceptor_(io_) {
  if (tls) {
    tls_ = std::make_unique<ssl::context>(ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(tls->cert_pem));
    tls_->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
}

ServerBase::~ServerBase() { stop(); }

void ServerBase::start() {
  accept_next();
  thread_ = std::thread([this] { io_.run(); });
}

void ServerBase::stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void ServerBase::accept_next() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec) return;
    ++connections_;
    on_accept(std::move(socket));
    accept_next();
  });
}

// ---------------------------------------------------------------- HTTP

namespace {

template <class Stream>
asio::awaitable<boost::system::error_code> write_paced(Stream& stream, const std::string& bytes, const Pacing& pacing) {
  if (pacing.piece == 0) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), kTuple);
    (void)n;
    co_return ec;
  }
  const std::size_t end = std::min(bytes.size(), pacing.stall_after.value_or(bytes.size()));
  for (std::size_t at = 0; at < end; at += pacing.piece) {
    if (at > 0) {
      asio::steady_timer gap(co_await asio::this_coro::executor, pacing.gap);
      (void)co_await gap.async_wait(kTuple);
    }
    auto [ec, n] =
        co_await asio::async_write(stream, asio::buffer(bytes.data() + at, std::min(pacing.piece, end - at)), kTuple);
    (void)n;
    if (ec) co_return ec;
  }
  if (pacing.stall_after) co_await hang();
  co_return boost::system::error_code{};
}

template <class Stream>
asio::awaitable<void> http_session(Stream& stream, const HttpTestServer::Responder& responder,
                                   const std::function<void(RecordedRequest)>& record, bool keep_alive,
                                   const Pacing& pacing) {
  beast::flat_buffer buffer;
  do {
    http::request_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
    (void)n;
    if (ec) co_return;
    const auto& req = parser.get();
    RecordedRequest rec{std::string(req.method_string()), std::string(req.target()), fields_of(req.base()), req.body()};
    record(rec);
    const auto reply = responder(rec);
    if (!reply) {
      co_await hang();
      co_return;
    }
    if (reply->empty()) co_return;
    if (auto wec = co_await write_paced(stream, *reply, pacing)) co_return;
  } while (keep_alive);
}

}  // namespace

HttpTestServer::HttpTestServer(Responder responder, std::optional<KeyPair> tls, bool silent, bool keep_alive,
                               Pacing pacing)
    : ServerBase(std::move(tls)),
      responder_(std::move(responder)),
      silent_(silent),
      keep_alive_(keep_alive),
      pacing_(pacing) {
  start();
}

HttpTestServer::~HttpTestServer() { stop(); }

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HttpTestServer::on_accept(tcp::socket socket) {
  auto record = [this](RecordedRequest r) {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
  };
  auto task = [this, record, sock = std::move(socket)]() mutable -> asio::awaitable<void> {
    if (silent_) {
      co_await hang();
      co_return;
    }
    if (tls_) {
      ssl::stream<tcp::socket> stream(std::move(sock), *tls_);
      auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
      if (ec) co_return;
      co_await http_session(stream, responder_, record, keep_alive_, pacing_);
      co_return;
    }
    co_await http_session(sock, responder_, record, keep_alive_, pacing_);
  };
  asio::co_spawn(io_, std::move(task), asio::detached);
}

// ---------------------------------------------------------------- WebSocket

namespace {

template <class Next>
asio::awaitable<void> ws_session(websocket::stream<Next>& ws, const std::vector<WsStep>& script,
                                 WsTestServer::Mode mode, std::mutex& mu, WsRecord& record) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  auto [rec, rn] = co_await http::async_read(ws.next_layer(), buffer, req, kTuple);
  (void)rn;
  if (rec) co_return;
  {
    std::lock_guard lock(mu);
    record.handshake = fields_of(req.base());
    record.target = std::string(req.target());
  }
  if (mode == WsTestServer::Mode::NoUpgradeAnswer) {
    co_await hang();
    co_return;
  }
  if (mode == WsTestServer::Mode::RefuseUpgrade) {
    static const std::string refusal = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
    (void)co_await asio::async_write(ws.next_layer(), asio::buffer(refusal), kTuple);
    co_return;
  }
  ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    std::lock_guard lock(mu);
    if (kind == websocket::frame_type::pong) record.pongs.emplace_back(payload);
    if (kind == websocket::frame_type::close) {
      record.got_close = true;
      record.close_code = payload.size() >= 2
                              ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                              : 0;
      record.close_reason = payload.size() > 2 ? std::string(payload.substr(2)) : std::string();
    }
  });
  auto [aec] = co_await ws.async_accept(req, kTuple);
  if (aec) co_return;

  for (const auto& step : script) {
    switch (step.kind) {
      case WsStep::SendText:
      case WsStep::SendBinary: {
        ws.text(step.kind == WsStep::SendText);
        auto [ec, n] = co_await ws.async_write(asio::buffer(step.data), kTuple);
        (void)n;
        if (ec) co_return;
        break;
      }
      case WsStep::SendPing: {
        auto [ec] = co_await ws.async_ping(websocket::ping_data(step.data.c_str()), kTuple);
        if (ec) co_return;
        break;
      }
      case WsStep::ReadMessage: {
        beast::flat_buffer b;
        auto [ec, n] = co_await ws.async_read(b, kTuple);
        (void)n;
        if (ec) co_return;
        std::lock_guard lock(mu);
        record.messages.push_back(beast::buffers_to_string(b.data()));
        break;
      }
      case WsStep::Close: {
        (void)co_await ws.async_close(websocket::close_code::normal, kTuple);
        co_return;
      }
      case WsStep::CloseAndHold: {
        // Written past the WebSocket layer, which would wait for the answer
        // and then end the connection itself: an unmasked close frame, 1000.
        static const std::string frame("\x88\x02\x03\xE8", 4);
        (void)co_await asio::async_write(ws.next_layer(), asio::buffer(frame), kTuple);
        co_await hang();
        co_return;
      }
      case WsStep::ReadUntilEnd: {
        for (;;) {
          beast::flat_buffer b;
          auto [ec, n] = co_await ws.async_read(b, kTuple);
          (void)n;
          if (ec) co_return;
          std::lock_guard lock(mu);
          record.messages.push_back(beast::buffers_to_string(b.data()));
        }
      }
      case WsStep::Hang:
        co_await hang();
        co_return;
    }
  }
}

}  // namespace

WsTestServer::WsTestServer(std::vector<WsStep> script, std::optional<KeyPair> tls, Mode mode)
    : ServerBase(std::move(tls)), script_(std::move(script)), mode_(mode) {
  start();
}

WsTestServer::~WsTestServer() { stop(); }

WsRecord WsTestServer::record() const {
  std::lock_guard lock(mu_);
  return record_;
}

void WsTestServer::on_accept(tcp::socket socket) {
  auto task = [this, sock = std::move(socket)]() mutable -> asio::awaitable<void> {
    if (tls_) {
      websocket::stream<ssl::stream<tcp::socket>> ws(std::move(sock), *tls_);
      auto [ec] = co_await ws.next_layer().async_handshake(ssl::stream_base::server, kTuple);
      if (!ec) co_await ws_session(ws, script_, mode_, mu_, record_);
    } else {
      websocket::stream<tcp::socket> ws(std::move(sock));
      co_await ws_session(ws, script_, mode_, mu_, record_);
    }
    done_ = true;
  };
  asio::co_spawn(io_, std::move(task), asio::detached);
}

}  // namespace nettest
