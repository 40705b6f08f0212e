/*
 * Carries out every marketplace REST call. ApiClient::request passes a copy of the handle to a
 * free coroutine that builds the URL from base(), decides whether the bearer token may go to that
 * origin, builds headers from the current token and language, and sends on the state's HTTP
 * client. A 401 to a bearer call runs the process-wide renewal hook and then sends once more with
 * rebuilt headers. The hook lives under a mutex and is copied out for each call, so
 * set_token_refresher may run at any time; a call uses whichever hook is installed when its first
 * reply arrives.
 */
#include "api/client.h"

#include <mutex>
#include <utility>

#include <boost/url/parse.hpp>

#include "i18n/lang.h"
#include "json/writer.h"

namespace api {

namespace {

// set_token_refresher writes the hook under this mutex and current_refresher copies it out under
// it, so the hook itself never runs while the lock is held.
std::mutex g_refresher_mutex;
TokenRefresher g_refresher;  // guarded by g_refresher_mutex

TokenRefresher current_refresher() {
  std::lock_guard lock(g_refresher_mutex);
  return g_refresher;
}

bool starts_with_http(std::string_view path) { return path.substr(0, 4) == "http"; }

// A header value may hold visible characters, blanks, tabs and bytes above
// 0x7F; any other control character (CR and LF included) and DEL may not.
bool valid_header_value(std::string_view v) {
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Scheme, host and port of an absolute URL, lower-cased, with the default
// port filled in; none when the text is not an absolute URL with a host.
std::optional<std::string> origin_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  std::string scheme(parsed->scheme());
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string host(parsed->encoded_host());
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string port(parsed->port());
  if (port.empty()) {
    if (scheme == "https" || scheme == "wss") port = "443";
    else if (scheme == "http" || scheme == "ws") port = "80";
  }
  return scheme + "://" + host + ":" + port;
}

// "en" or "pl", for the "X-User-Language" header.
std::string language_code(const config::AppState& state) {
  // Whatever i18n::is_en_code rejects, an empty language included, is sent as "pl".
  return state.settings.read([](const config::AppSettings& s) { return i18n::is_en_code(s.language); }) ? "en" : "pl";
}

Result<net::Headers> build_headers(const config::AppState& state, bool with_bearer) {
  auto id_token = state.token.read([](const config::TokenSlot& slot) -> std::optional<std::string> {
    if (!slot.token) return std::nullopt;
    return slot.token->id_token;
  });
  // Even a call that will not carry the bearer needs a token in the slot; an empty slot is
  // unauthorized before anything is sent.
  if (!id_token) return AppError::unauthorized();
  // A token holding CR, LF or another control byte is refused instead of being placed in a header.
  if (!valid_header_value(*id_token)) return AppError::msg("failed to parse header value");
  net::Headers headers;
  headers.reserve(4);
  headers.emplace_back("X-User-Type", "provider");
  headers.emplace_back("X-User-Language", language_code(state));
  headers.emplace_back("Content-Type", "application/json");
  if (with_bearer) headers.emplace_back("Authorization", "Bearer " + *id_token);
  return headers;
}

Task<Result<net::HttpResponse>> send_once(const config::SharedState& state, net::HttpRequest request) {
  if (!state->client) co_return AppError::network("no HTTP client");
  co_return co_await state->client->send(std::move(request));
}

Task<Result<net::HttpResponse>> request_call(ApiClient self, std::string method, std::string path,
                                             std::optional<nlohmann::json> body,
                                             std::optional<std::size_t> max_reply_bytes) {
  const bool absolute = starts_with_http(path);
  std::string url = absolute ? std::move(path) : self.base() + path;
  // The bearer token belongs to the marketplace: a full URL elsewhere gets
  // the other headers only, and its 401 is not ours to renew.
  bool bearer = true;
  if (absolute) {
    const auto target = origin_of(url);
    const auto home = origin_of(self.base());
    bearer = target && home && *target == *home;
  }

  auto headers = build_headers(*self.state(), bearer);
  if (!headers) co_return headers.take_error();

  net::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.headers = std::move(*headers);
  if (body) req.body = json::dump(*body);
  req.max_body_bytes = max_reply_bytes;

  // req is passed as an lvalue, so send_once gets a copy and req stays whole for a resend after
  // renewal.
  auto reply = co_await send_once(self.state(), req);
  // A transport failure, any status other than 401, or a 401 from a call that sent no bearer is
  // returned as it is.
  if (!reply || reply->status != 401 || !bearer) co_return reply;

  const TokenRefresher refresher = current_refresher();
  // With no hook installed the 401 is final.
  if (!refresher) co_return reply;
  Status renewed = co_await refresher(self.state());
  // A failed renewal replaces the 401 with the hook's own error.
  if (!renewed) co_return renewed.take_error();

  // Headers are rebuilt so the resend carries the renewed token. The second reply is final
  // whatever its status.
  headers = build_headers(*self.state(), bearer);
  if (!headers) co_return headers.take_error();
  req.headers = std::move(*headers);
  co_return co_await send_once(self.state(), std::move(req));
}

}  // namespace

void set_token_refresher(TokenRefresher refresher) {
  std::lock_guard lock(g_refresher_mutex);
  g_refresher = std::move(refresher);
}

std::string ApiClient::base() const {
  std::string url = state_->settings.read([](const config::AppSettings& s) { return s.api_base_url; });
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string ApiClient::language_header() const { return language_code(*state_); }

Result<net::Headers> ApiClient::auth_headers() const { return build_headers(*state_, true); }

Task<Result<net::HttpResponse>> ApiClient::request(std::string method, std::string path,
                                                   std::optional<nlohmann::json> body,
                                                   std::optional<std::size_t> max_reply_bytes) const {
  // The coroutine takes the handle by value, so its frame keeps the shared state instead of a
  // pointer to this.
  return request_call(*this, std::move(method), std::move(path), std::move(body), max_reply_bytes);
}

}  // namespace api
