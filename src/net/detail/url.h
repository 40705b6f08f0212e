// Where a request goes: the parts of an absolute http(s)/ws(s) URL that the
// transports need. Internal to src/net.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.h"

namespace net::detail {

enum class UrlFamily { Http, WebSocket };

struct Endpoint {
  bool tls = false;
  std::string host;         // name or address, without IPv6 brackets
  bool host_is_ip = false;  // an address literal: no SNI
  bool loopback = false;    // 127.0.0.0/8, ::1 or "localhost"
  std::uint16_t port = 0;
  std::string host_header;  // as sent in Host: brackets for IPv6, port when not the default
  std::string target;       // origin-form: path (at least "/") and query; no fragment
};

// Failure texts never repeat the URL (it may carry keys in its query).
Result<Endpoint> parse_endpoint(std::string_view url, UrlFamily family);

}  // namespace net::detail
