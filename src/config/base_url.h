// The rule every marketplace base URL must pass (file, environment, page):
// an absolute https:// URL with a host; plain http:// only for a loopback
// host (127.0.0.0/8, ::1, localhost), so a bearer token never travels in
// clear to another machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config {

// Empty when `url` is acceptable, else the reason it is refused.
std::optional<std::string> base_url_problem(std::string_view url);
inline bool is_acceptable_base_url(std::string_view url) { return !base_url_problem(url).has_value(); }

}  // namespace config
