// The HTTP client seam of the core: ApiClient, the session and the place
// search send through this interface; src/net implements it over TLS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "error/result.h"

namespace net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
  std::string url;     // absolute http(s) URL
  Headers headers;     // sent in this order; the client's User-Agent and Accept follow
  std::optional<std::string> body;
  // Largest decoded reply body this call accepts; none: the client's limit.
  std::optional<std::size_t> max_body_bytes;
};

struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;
  std::string body;  // read whole, decoded as UTF-8 with invalid bytes replaced
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A transport failure (connect, TLS, bad URL, time-out) comes back as
  // AppError Network, a body over the limit as AppError::reply_too_large();
  // any HTTP status is a success here.
  virtual boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) = 0;
};

}  // namespace net
