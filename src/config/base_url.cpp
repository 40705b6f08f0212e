#include "config/base_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace config {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_loopback(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      return u.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return iequals(u.encoded_host(), "localhost");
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
