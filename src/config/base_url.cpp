/*
 * Decides whether a base URL is usable. It must parse as an absolute URI with a non-empty host;
 * then https always passes, and http passes only for a loopback host. Any refusal returns a reason
 * that ends in the rule text.
 */
#include "config/base_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "json/text.h"

namespace config {
namespace {

bool is_loopback(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      return u.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return json::ascii_iequals(u.encoded_host(), "localhost");
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> base_url_problem(std::string_view url) {
  const std::string rule = "expected an https:// URL (http:// only for a loopback host)";
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return "not an absolute URL; " + rule;
  const boost::urls::url_view u = *parsed;
  if (!u.has_authority() || u.encoded_host().empty()) return "URL without a host; " + rule;
  if (u.scheme_id() == boost::urls::scheme::https) return std::nullopt;
  if (u.scheme_id() == boost::urls::scheme::http && is_loopback(u)) return std::nullopt;
  return rule;
}

}  // namespace config
