// Opening a connection, shared by the HTTP and WebSocket clients: name
// resolution, TCP connect, TLS (trust store, SNI, host-name check) and, for a
// WebSocket, the upgrade, all within one deadline kept by the stream's own
// expiry. Internal to src/net.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "error/result.h"
#include "net/detail/tls.h"
#include "net/detail/url.h"
#include "net/http.h"

namespace net::detail {

using Clock = std::chrono::steady_clock;

// Awaited without a completion token, every operation on an object of these
// types completes as a tuple, error code first: `auto [ec, n] = co_await ...`.
using AwaitToken = boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>;
using Executor = AwaitToken::executor_with_default<boost::asio::any_io_executor>;
using TcpStream = boost::beast::basic_stream<boost::asio::ip::tcp, Executor, boost::beast::unlimited_rate_policy>;
using TlsStream = boost::asio::ssl::stream<TcpStream>;
using Timer = boost::asio::basic_waitable_timer<Clock, boost::asio::wait_traits<Clock>, Executor>;
template <class Next>
using WsStream = boost::beast::websocket::stream<Next>;

// "timed out" when the stream's expiry (or the deadline) ended the step,
// otherwise "{phase}: {system text}".
std::string describe(std::string_view phase, const boost::system::error_code& ec);

// The addresses to try for `ep`, looked up before `by`. A plain (non-TLS)
// connection goes to loopback addresses only, even when the name resolves
// elsewhere too.
boost::asio::awaitable<Result<std::vector<boost::asio::ip::tcp::endpoint>>> resolve(const Endpoint& ep,
                                                                                    Clock::time_point by);

template <class S>
inline constexpr bool kIsWebSocket = false;
template <class Next>
inline constexpr bool kIsWebSocket<WsStream<Next>> = true;

template <class S>
inline constexpr bool kUsesTls = std::is_same_v<S, TlsStream>;
template <class Next>
inline constexpr bool kUsesTls<WsStream<Next>> = kUsesTls<Next>;

// Opens `stream`: a TcpStream, a TlsStream, or a WsStream over either (its
// `ep` scheme decides which the caller built). Everything up to the end of
// the TLS handshake and of the upgrade must finish before `by`; running past
// it, like any other failure here, is AppError Network. The upgrade request
// carries `upgrade_headers` in order after Beast's own. An open WebSocket is
// left without expiry (it keeps its own waits); an HTTP stream keeps `by`
// until the caller sets the next one.
template <class Stream>
boost::asio::awaitable<Status> connect(Stream& stream, const Endpoint& ep, Clock::time_point by,
                                       const Headers& upgrade_headers = {}) {
  namespace websocket = boost::beast::websocket;
  TcpStream& tcp = boost::beast::get_lowest_layer(stream);

  auto targets = co_await resolve(ep, by);
  if (!targets) co_return targets.take_error();
  tcp.expires_at(by);
  auto [cec, connected] = co_await tcp.async_connect(targets.value());
  (void)connected;
  if (cec) co_return AppError::network(describe("connect", cec));

  if constexpr (kUsesTls<Stream>) {
    TlsStream* tls = nullptr;
    if constexpr (kIsWebSocket<Stream>) {
      tls = &stream.next_layer();
    } else {
      tls = &stream;
    }
    if (auto st = prepare_tls_connection(tls->native_handle(), ep); !st) co_return st.take_error();
    auto [hec] = co_await tls->async_handshake(boost::asio::ssl::stream_base::client);
    if (hec == boost::beast::error::timeout) co_return AppError::network(describe("tls", hec));
    if (hec) co_return AppError::network(describe_tls_failure(tls->native_handle(), hec));
  }

  if constexpr (kIsWebSocket<Stream>) {
    // The stream's expiry bounds the upgrade; Beast's own WebSocket timers stay off.
    stream.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                      websocket::stream_base::none(),
                                                      /*keep_alive_pings=*/false});
    stream.set_option(websocket::stream_base::decorator([upgrade_headers](websocket::request_type& req) {
      for (const auto& [name, value] : upgrade_headers) req.insert(name, value);
    }));
    auto [wec] = co_await stream.async_handshake(ep.host_header, ep.target);
    if (wec) co_return AppError::network(describe("handshake", wec));
    tcp.expires_never();
  }
  co_return error::ok_status();
}

}  // namespace net::detail
