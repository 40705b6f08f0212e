// Construction of the program's HTTP client (TLS through OpenSSL).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "error/result.h"
#include "net/http.h"

namespace net {

struct ClientOptions {
  // Name resolution, TCP connect and the TLS handshake together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // Once connected: the longest wait for the next byte to be sent or to
  // arrive. A reply that keeps arriving is not cut off.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // The whole call, from the start of the connect to the last body byte, so
  // a server that trickles bytes cannot hold a call for ever.
  std::chrono::milliseconds exchange_timeout{std::chrono::minutes(5)};
  // Largest decoded response body accepted, unless a request sets its own.
  std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
  // PEM certificates trusted in addition to the system store.
  std::vector<std::string> extra_ca_pem;
  // Told the byte count of every read from a connection (tests count reads
  // with it); empty in the program.
  std::function<void(std::size_t)> on_read;
};

// Builds the client. The TLS context (system roots, peer and host-name
// verification) is set up here, so a broken TLS set-up is reported now
// rather than on the first call. Requests run on strands of `executor`.
//
// The client sends, in this order: Host, the request's own headers, then
// "User-Agent" (the program's) and "Accept: */*" unless the request carries
// those names itself, then Content-Length where a body is sent. Plain http
// is accepted only for loopback hosts; redirects are returned, not followed.
Result<std::shared_ptr<HttpClient>> make_http_client(boost::asio::any_io_executor executor, ClientOptions options = {});

}  // namespace net
