/*
 * A WebSocket client: connect_websocket gives each connection its own strand, checks the URL and
 * headers, builds a WsImpl over TCP or TLS and returns a WsHandle whose calls all hop onto that
 * strand. WsImpl keeps at most one background read in flight; its outcome lands in ready_, and
 * ping and pong frames queue in control_. A caller sleeps on a timer, and cancelling that timer is
 * the wake-up signal. Writes are serialised by a flag plus a second timer. shutdown closes the
 * socket and cancels every timer, so every waiter returns.
 */
#include "net/websocket.h"

#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/detail/connect.h"
#include "net/detail/on_strand.h"
#include "net/detail/tls.h"
#include "net/detail/url.h"
#include "net/headers.h"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;
using detail::Clock;
using detail::TcpStream;
using detail::Timer;
using detail::TlsStream;
using Strand = asio::strand<asio::any_io_executor>;

// Beyond this many unread ping/pong events the oldest is dropped, so a reader that seldom asks
// cannot let the queue grow without bound.
constexpr std::size_t kMaxQueuedControl = 32;

bool is_end_of_stream(const error_code& ec) {
  // Each of these means the connection ended rather than failed; stream_truncated is a TLS peer
  // closing without close_notify.
  return ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

// The connection's state; lives on its strand and is shared with the
// operations in flight, so dropping the handle never frees it under them.
class WsCore {
 public:
  virtual ~WsCore() = default;
  virtual asio::awaitable<Result<WsEvent>> read(Clock::duration wait) = 0;
  virtual asio::awaitable<Status> write(WsEventKind kind, std::string payload) = 0;
  virtual asio::awaitable<void> close(Clock::duration grace) = 0;
  virtual void shutdown() = 0;
  virtual Clock::time_point last_frame() const = 0;
};

template <class Next>
class WsImpl final : public WsCore, public std::enable_shared_from_this<WsImpl<Next>> {
 public:
  // write_wait_ expires at time_point::max, so its wait returns only when cancelled; every timer
  // here is used as a signal, not as a clock.
  template <class... Args>
  explicit WsImpl(const Strand& strand, Args&&... next_args)
      : strand_(strand),
        ws_(strand, std::forward<Args>(next_args)...),
        notify_(strand),
        write_wait_(strand, Clock::time_point::max()),
        close_wait_(strand),
        peer_close_wait_(strand) {
    // last_frame reads as construction time until a frame arrives, never the clock's epoch.
    touch();
  }

  Next& next_layer() { return ws_.next_layer(); }

  asio::awaitable<Status> connect(const detail::Endpoint& ep, const Headers& headers, const WsOptions& options) {
    auto self = this->shared_from_this();
    // A larger message makes the read fail, and read_one reports that as a network error.
    ws_.read_message_max(options.max_message_bytes);
    close_grace_ = options.close_grace;
    if (auto st = co_await detail::connect(ws_, ep, Clock::now() + options.connect_timeout, headers); !st) {
      co_return st.take_error();
    }
    // The callback runs inside the read in flight on the strand, so control_ and notify_ need no
    // lock; the raw this stays valid because read_one holds a shared_ptr for the whole read.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      touch();
      if (kind == websocket::frame_type::close) {
        end_after_grace();
        return;
      }
      if (control_.size() >= kMaxQueuedControl) control_.pop_front();
      control_.push_back(
          WsEvent{kind == websocket::frame_type::ping ? WsEventKind::Ping : WsEventKind::Pong, std::string(payload)});
      // Wakes a read() waiting on notify_, so the control event returns at once instead of after
      // the full wait.
      notify_.cancel();
    });
    touch();
    co_return error::ok_status();
  }

  asio::awaitable<Result<WsEvent>> read(Clock::duration wait) override {
    auto self = this->shared_from_this();
    if (auto event = take()) co_return std::move(*event);
    // reading_ keeps only one async_read outstanding, and it is started only when a caller reads.
    if (!reading_ && !shut_) {
      reading_ = true;
      asio::co_spawn(strand_, read_one(self), asio::detached);
    }
    // If nothing arrives in `wait`, the call returns Idle; the background read keeps going and a
    // later call picks up its result.
    notify_.expires_after(wait);
    (void)co_await notify_.async_wait();
    if (auto event = take()) co_return std::move(*event);
    if (shut_) co_return WsEvent{WsEventKind::Closed, {}};
    co_return WsEvent{WsEventKind::Idle, {}};
  }

  asio::awaitable<Status> write(WsEventKind kind, std::string payload) override {
    auto self = this->shared_from_this();
    if ((kind == WsEventKind::Ping || kind == WsEventKind::Pong) &&
        payload.size() > websocket::ping_data::static_capacity) {
      co_return AppError::msg("control frame payload too long");
    }
    while (writing_ && !shut_) (void)co_await write_wait_.async_wait();
    if (shut_) co_return AppError::network("websocket closed");
    writing_ = true;
    error_code ec;
    if (kind == WsEventKind::Text) {
      // text(true) is set on each write because the mode stays on the stream for later messages.
      ws_.text(true);
      auto [e, n] = co_await ws_.async_write(asio::buffer(payload));
      (void)n;
      ec = e;
    } else {
      const websocket::ping_data data(payload.data(), payload.size());
      auto [e] = kind == WsEventKind::Ping ? co_await ws_.async_ping(data) : co_await ws_.async_pong(data);
      ec = e;
    }
    // The flag is cleared and waiters woken before any error is reported, so a failed send never
    // leaves other writers stuck.
    writing_ = false;
    write_wait_.cancel();
    if (ec) co_return AppError::network("send: " + ec.message());
    co_return error::ok_status();
  }

  asio::awaitable<void> close(Clock::duration grace) override {
    auto self = this->shared_from_this();
    // A second close, or one after shutdown, returns at once without waiting on the first.
    if (shut_ || closing_) co_return;
    closing_ = true;
    // The handshake runs detached and cancels close_wait_ when it finishes; with a grace of 2 s
    // and a reply in 50 ms, close returns after about 50 ms, and shutdown follows either way.
    asio::co_spawn(strand_, close_handshake(self), asio::detached);
    close_wait_.expires_after(grace);
    (void)co_await close_wait_.async_wait();
    shutdown();
  }

  void shutdown() override {
    if (shut_) return;
    shut_ = true;
    // Closing the socket makes operations in flight finish with errors, which read_one reports as
    // Closed because shut_ is set.
    beast::get_lowest_layer(ws_).close();
    notify_.cancel();
    write_wait_.cancel();
    close_wait_.cancel();
    peer_close_wait_.cancel();
  }

  Clock::time_point last_frame() const override {
    // Kept as a raw tick count in an atomic so the handle can read it off the strand.
    return Clock::time_point(Clock::duration(last_frame_.load(std::memory_order_relaxed)));
  }

 private:
  void touch() { last_frame_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

  // The server's close frame has come. The read in flight answers it and
  // then waits for the server to end the connection, which a server may
  // never do: after the grace the connection is ended here, and the read
  // reports the close.
  void end_after_grace() {
    // A second close frame, or one after shutdown, does not restart the grace timer.
    if (shut_ || peer_closed_) return;
    peer_closed_ = true;
    peer_close_wait_.expires_after(close_grace_);
    peer_close_wait_.async_wait([self = this->shared_from_this()](const error_code& ec) {
      // A cancelled wait means read_one finished on its own and cancelled this timer, so the
      // connection is not cut.
      if (!ec) self->shutdown();
    });
  }

  // Control frames first (they arrived before the message that ends the
  // read), then a finished read; an end is remembered for later calls.
  std::optional<Result<WsEvent>> take() {
    if (!control_.empty()) {
      WsEvent e = std::move(control_.front());
      control_.pop_front();
      return Result<WsEvent>(std::move(e));
    }
    // Once an error or Closed was returned, every later call returns the same result.
    if (ended_) return *ended_;
    if (!ready_) return std::nullopt;
    Result<WsEvent> r = std::move(*ready_);
    ready_.reset();
    if (!r.ok() || r.value().kind == WsEventKind::Closed) ended_ = r;
    return r;
  }

  static asio::awaitable<void> read_one(std::shared_ptr<WsImpl> self) {
    auto [ec, n] = co_await self->ws_.async_read(self->buffer_);
    (void)n;
    // Cleared before the result is stored, so the next read() may start a fresh read.
    self->reading_ = false;
    self->peer_close_wait_.cancel();
    if (!ec) {
      self->touch();
      WsEvent e{self->ws_.got_text() ? WsEventKind::Text : WsEventKind::Binary,
                beast::buffers_to_string(self->buffer_.data())};
      // The buffer is emptied so the next message starts from nothing.
      self->buffer_.consume(self->buffer_.size());
      self->ready_.emplace(std::move(e));
    } else if (self->shut_ || self->closing_ || is_end_of_stream(ec)) {
      self->ready_.emplace(WsEvent{WsEventKind::Closed, {}});
    } else {
      self->ready_.emplace(AppError::network("read: " + ec.message()));
    }
    self->notify_.cancel();
  }

  static asio::awaitable<void> close_handshake(std::shared_ptr<WsImpl> self) {
    (void)co_await self->ws_.async_close(websocket::close_reason{});
    self->close_wait_.cancel();
  }

  Strand strand_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
  Timer notify_;
  Timer write_wait_;
  Timer close_wait_;
  Timer peer_close_wait_;
  Clock::duration close_grace_ = std::chrono::seconds(1);
  bool reading_ = false;
  bool writing_ = false;
  bool shut_ = false;
  bool closing_ = false;      // our close frame is on its way
  bool peer_closed_ = false;  // the server's close frame has come
  std::optional<Result<WsEvent>> ready_;
  std::optional<Result<WsEvent>> ended_;
  std::deque<WsEvent> control_;
  // Atomic because WsHandle::last_frame reads it without going through the strand.
  std::atomic<Clock::rep> last_frame_{0};
};

class WsHandle final : public WebSocket {
 public:
  WsHandle(Strand strand, std::shared_ptr<WsCore> core) : strand_(std::move(strand)), core_(std::move(core)) {}
  ~WsHandle() override {
    // A destructor cannot await, so shutdown is posted; the copied shared_ptr keeps the core alive
    // until it runs.
    asio::post(strand_, [core = core_] { core->shutdown(); });
  }

  asio::awaitable<Result<WsEvent>> read(Clock::duration wait) override {
    co_return co_await detail::on_strand(strand_, core_->read(wait));
  }
  asio::awaitable<Status> send_text(std::string text) override {
    co_return co_await detail::on_strand(strand_, core_->write(WsEventKind::Text, std::move(text)));
  }
  asio::awaitable<Status> send_ping(std::string payload) override {
    co_return co_await detail::on_strand(strand_, core_->write(WsEventKind::Ping, std::move(payload)));
  }
  asio::awaitable<Status> send_pong(std::string payload) override {
    co_return co_await detail::on_strand(strand_, core_->write(WsEventKind::Pong, std::move(payload)));
  }
  asio::awaitable<void> close(Clock::duration grace) override {
    // co_spawn is used directly because on_strand wraps the result in std::optional, and a void
    // coroutine has no result.
    co_await asio::co_spawn(strand_, core_->close(grace), asio::use_awaitable);
  }
  Clock::time_point last_frame() const override { return core_->last_frame(); }

 private:
  Strand strand_;
  std::shared_ptr<WsCore> core_;
};

template <class Impl>
asio::awaitable<Result<std::unique_ptr<WebSocket>>> finish(const Strand& strand, std::shared_ptr<Impl> impl,
                                                           const detail::Endpoint& ep, const Headers& headers,
                                                           const WsOptions& options) {
  auto st = co_await impl->connect(ep, headers, options);
  if (!st) {
    // Closes the socket and cancels the timers before the half-built connection is dropped.
    impl->shutdown();
    co_return st.take_error();
  }
  co_return std::unique_ptr<WebSocket>(std::make_unique<WsHandle>(strand, std::move(impl)));
}

asio::awaitable<Result<std::unique_ptr<WebSocket>>> connect_on_strand(Strand strand, std::string url, Headers headers,
                                                                      WsOptions options) {
  try {
    auto endpoint = detail::parse_endpoint(url, detail::UrlFamily::WebSocket);
    // Only the text of the parse error is kept, re-wrapped as AppError::msg.
    if (!endpoint) co_return AppError::msg(endpoint.error().message());
    const detail::Endpoint& ep = endpoint.value();
    for (const auto& [name, value] : headers) {
      if (!is_valid_header_name(name)) co_return AppError::msg("invalid header name");
      if (!is_valid_header_value(value)) co_return AppError::msg("failed to parse header value");
    }
    // The header checks come first, so a bad header is reported even for a refused non-loopback ws
    // URL.
    if (!ep.tls && !ep.loopback) co_return AppError::network("plain ws is allowed only for loopback hosts");
    if (ep.tls) {
      // Each TLS connection gets its own context built from this call's extra roots.
      auto ctx = detail::make_client_tls_context(options.extra_ca_pem);
      if (!ctx) co_return AppError::network(ctx.error().message());
      // The stream keeps a reference to the context; the context outlives it
      // by being owned alongside it.
      struct TlsImpl {
        std::shared_ptr<ssl::context> ctx;
      };
      auto holder = std::make_shared<TlsImpl>(TlsImpl{ctx.value()});
      // The deleter owns holder, so the context is freed only after the WsImpl and its stream are
      // deleted.
      auto impl = std::shared_ptr<WsImpl<TlsStream>>(new WsImpl<TlsStream>(strand, *holder->ctx),
                                                     [holder](WsImpl<TlsStream>* p) { delete p; });
      co_return co_await finish(strand, std::move(impl), ep, headers, options);
    }
    auto impl = std::make_shared<WsImpl<TcpStream>>(strand);
    co_return co_await finish(strand, std::move(impl), ep, headers, options);
  } catch (const std::exception&) {
    co_return AppError::network("websocket connect failed");
  }
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<WebSocket>>> connect_websocket(std::string url, Headers headers,
                                                                      WsOptions options) {
  const auto ex = co_await asio::this_coro::executor;
  // The connect work runs on the new strand, and the caller resumes on its own executor.
  Strand strand = asio::make_strand(ex);
  co_return co_await detail::on_strand(
      strand, connect_on_strand(strand, std::move(url), std::move(headers), std::move(options)));
}

}  // namespace net
