/*
 * Splits an absolute URL into an Endpoint, refusing anything the transports should not send. Each
 * step rejects early with a fixed text, in this order: scheme for the family, authority and
 * credentials, host by its kind, port, then path and query. The host stays bare for the resolver
 * and certificate check, while host_header is built separately for the Host line.
 */
#include "net/detail/url.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "json/text.h"

namespace net::detail {
namespace {

// Registered names are limited to what DNS and /etc/hosts use, so nothing
// decoded from the URL can reach the Host line or the resolver unchecked.
bool is_plain_host_name(std::string_view s) {
  // Anything longer than 253 characters cannot be a DNS name in text form.
  if (s.empty() || s.size() > 253) return false;
  // Percent-decoded bytes such as spaces, CR, LF or '%' fail here; the underscore is accepted
  // although DNS host names do not use it.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

bool is_loopback_address(const boost::asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().to_bytes()[0] == 127;
  const auto v6 = a.to_v6();
  if (v6.is_loopback()) return true;
  if (v6.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_bytes()[0] == 127;
  }
  return false;
}

AppError bad(std::string_view why) { return AppError::network(why); }

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view text, UrlFamily family) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return bad("invalid URL");
  const boost::urls::url_view u = *parsed;

  Endpoint ep;
  const std::string_view scheme = u.scheme();
  const std::string_view secure = family == UrlFamily::Http ? "https" : "wss";
  const std::string_view plain = family == UrlFamily::Http ? "http" : "ws";
  if (json::ascii_iequals(scheme, secure)) {
    ep.tls = true;
  } else if (json::ascii_iequals(scheme, plain)) {
    ep.tls = false;
  } else {
    return bad("unsupported URL scheme");
  }
  if (!u.has_authority()) return bad("invalid URL: no host");
  // Credentials are refused, not dropped, so they are neither sent nor silently lost.
  if (u.has_userinfo()) return bad("invalid URL: credentials in URLs are not supported");

  switch (u.host_type()) {
    case boost::urls::host_type::name: {
      ep.host = u.host();
      if (!is_plain_host_name(ep.host)) return bad("invalid URL: bad host");
      std::string_view h = ep.host;
      // "localhost." is loopback like "localhost"; ep.host itself keeps the dot.
      if (!h.empty() && h.back() == '.') h.remove_suffix(1);
      ep.loopback = json::ascii_iequals(h, "localhost");
      ep.host_header = ep.host;
      break;
    }
    case boost::urls::host_type::ipv4: {
      const auto a = u.host_ipv4_address();
      ep.host = a.to_string();
      ep.host_is_ip = true;
      ep.loopback = is_loopback_address(boost::asio::ip::make_address(ep.host));
      ep.host_header = ep.host;
      break;
    }
    case boost::urls::host_type::ipv6: {
      const auto a = u.host_ipv6_address();
      ep.host = a.to_string();
      ep.host_is_ip = true;
      boost::system::error_code ec;
      const auto addr = boost::asio::ip::make_address(ep.host, ec);
      if (ec) return bad("invalid URL: bad host");
      ep.loopback = is_loopback_address(addr);
      // Only the Host line gets brackets back, e.g. "[::1]".
      ep.host_header = "[" + ep.host + "]";
      break;
    }
    default:
      return bad("invalid URL: bad host");
  }
  if (ep.host.empty()) return bad("invalid URL: no host");

  const std::uint16_t default_port = ep.tls ? 443 : 80;
  ep.port = default_port;
  if (u.has_port()) {
    if (u.port().empty()) {
      ep.port = default_port;
    } else {
      const std::string_view digits = u.port();
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // from_chars stops at the first non-digit, so the end check refuses "80a"; "0" and "65536"
      // fail the range.
      if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
        return bad("invalid URL: bad port");
      }
      ep.port = static_cast<std::uint16_t>(value);
    }
  }
  // https on port 8443 gives "host:8443"; on 443 the Host line is just "host".
  if (ep.port != default_port) ep.host_header += ":" + std::to_string(ep.port);

  // The path stays percent-encoded as it came.
  ep.target = u.encoded_path();
  if (ep.target.empty()) ep.target = "/";
  if (ep.target.front() != '/') return bad("invalid URL: bad path");
  if (u.has_query()) {
    ep.target += '?';
    ep.target += u.encoded_query();
  }
  return ep;
}

}  // namespace net::detail
