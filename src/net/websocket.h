// A WebSocket client connection (RFC 6455) over TCP or TLS.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "error/result.h"
#include "net/http.h"

namespace net {

struct WsOptions {
  // Name resolution, TCP connect, TLS handshake and the upgrade together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Largest incoming message accepted; a bigger one fails the read.
  std::size_t max_message_bytes = std::size_t{16} * 1024 * 1024;
  // Once the server's close frame is answered, the longest wait for the
  // server to end the connection; then the client ends it.
  std::chrono::steady_clock::duration close_grace = std::chrono::seconds(1);
  // PEM certificates trusted in addition to the system store.
  std::vector<std::string> extra_ca_pem;
};

enum class WsEventKind {
  Text,    // a complete text message; `data` holds it (valid UTF-8)
  Binary,  // a complete binary message; `data` holds it
  Ping,    // a ping arrived (already answered with a pong of the same payload)
  Pong,    // a pong arrived
  Closed,  // the peer sent a close frame (and ended the connection or let the grace pass) or the stream ended
  Idle,    // nothing arrived within the wait
};

struct WsEvent {
  WsEventKind kind = WsEventKind::Idle;
  std::string data;  // message or control-frame payload
};

class WebSocket {
 public:
  // Dropping the connection closes its socket at once.
  virtual ~WebSocket() = default;

  // The next thing that arrives, or Idle once `wait` has passed without any
  // frame. An Idle return leaves the underlying read in flight, so nothing is
  // lost by waiting again. A failed read is AppError Network; after Closed or
  // an error every further call reports the same end. One reader at a time.
  virtual boost::asio::awaitable<Result<WsEvent>> read(std::chrono::steady_clock::duration wait) = 0;

  // Frames written by the program; calls are queued one after another.
  virtual boost::asio::awaitable<Status> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<Status> send_ping(std::string payload) = 0;
  virtual boost::asio::awaitable<Status> send_pong(std::string payload) = 0;

  // Sends a close frame without code or reason, waits at most `grace` for
  // the closing handshake, then closes the socket. Never fails.
  virtual boost::asio::awaitable<void> close(std::chrono::steady_clock::duration grace) = 0;

  // When the last frame of any kind (data, ping, pong, close) arrived; the
  // connect time until then. Safe from any thread.
  virtual std::chrono::steady_clock::time_point last_frame() const = 0;
};

// Opens `url` (wss://..., or ws://... for loopback hosts only) on the calling
// coroutine's executor, adding `headers` to the upgrade request in order.
// An unusable URL or header is AppError Other; a failure to resolve,
// connect, verify the server or upgrade (a refused upgrade included), and
// running past the connect time-out, are AppError Network.
boost::asio::awaitable<Result<std::unique_ptr<WebSocket>>> connect_websocket(std::string url, Headers headers,
                                                                             WsOptions options = {});

}  // namespace net
