/*
 * Runs the desktop Google sign-in as one coroutine. It opens a loopback listener and builds the
 * PKCE and state values. It then asks the app's opener to show the consent page and waits, within
 * a time limit, for await_redirect to yield the authorisation code. Next it exchanges the code at
 * Google's token endpoint, signs in at the identity service with the Google ID token, and installs
 * the session with apply_session. The helpers before login_google hold no state; they encode
 * random values and build the URL and the form body. ListenerCloser closes the listener on every
 * way out of the flow.
 */
#include "auth/google.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "api/client.h"
#include "api/percent.h"
#include "auth/clock.h"
#include "auth/endpoints.h"
#include "auth/identity.h"
#include "auth/session.h"
#include "json/text.h"
#include "runtime/callback.h"

namespace auth::google {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Maps the token reply's JSON keys to the GoogleTokenResponse members; read_value below hands this
// mapping to json::read.
inline constexpr auto kGoogleToken = json::record<GoogleTokenResponse>(
    "GoogleTokenResponse", 0, json::field("id_token", &GoogleTokenResponse::id_token),
    json::field("access_token", &GoogleTokenResponse::access_token), json::field("error", &GoogleTokenResponse::error),
    json::field("error_description", &GoogleTokenResponse::error_description));

// Encodes n fresh random bytes; 32 bytes give 43 characters and 16 give 22.
Result<std::string> random_base64url(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // RAND_bytes returns 1 only on success; any other result becomes an error instead of a weaker
  // value.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return AppError::msg("the system's random source failed");
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void add_field(std::string& out, std::string_view name, std::string_view value) {
  // The separator goes only between fields, so the first field has no leading "&".
  if (!out.empty()) out += '&';
  out += name;
  out += '=';
  api::append_percent_encoded(out, value);
}

// Closes the acceptor when login_google's frame ends, whether by success, an early co_return or
// destruction. The error is ignored because a destructor has no way to report it.
struct ListenerCloser {
  std::shared_ptr<tcp::acceptor> acceptor;
  ~ListenerCloser() {
    boost::system::error_code ignored;
    if (acceptor) acceptor->close(ignored);
  }
};

}  // namespace

bool read_value(json::Reader& r, GoogleTokenResponse& v) { return kGoogleToken.read(r, v); }

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Every 3 bytes give 4 characters, and the division rounds up: 32 bytes reserve (128+2)/3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, which are then read as four 6-bit alphabet indices.
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives 2 characters and two give 3, with no "=" padding. For 32 bytes: 10
  // full groups make 40 characters, and the 2 leftover bytes add 3, for 43.
  if (bytes.size() - i == 1) {
    const std::uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::string> pkce_verifier() { return random_base64url(32); }

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), md.data(), &len, EVP_sha256(), nullptr);
  // SHA-256 yields 32 bytes, so the challenge is 43 characters.
  return base64url(std::string_view(reinterpret_cast<const char*>(md.data()), len));
}

Result<std::string> random_state() { return random_base64url(16); }

std::string authorization_url(std::string_view auth_base, std::string_view client_id, std::string_view redirect_uri,
                              std::string_view state, std::string_view challenge) {
  std::string url = endpoint_url(auth_base, "/o/oauth2/v2/auth");
  url += "?client_id=";
  api::append_percent_encoded(url, client_id);
  url += "&redirect_uri=";
  api::append_percent_encoded(url, redirect_uri);
  url += "&response_type=code&scope=";
  // The scope's blanks are percent-encoded along with the rest of the value.
  api::append_percent_encoded(url, "openid email profile");
  url += "&state=";
  api::append_percent_encoded(url, state);
  url += "&code_challenge=";
  api::append_percent_encoded(url, challenge);
  // select_account makes Google show its account chooser even when one account is already signed
  // in.
  url += "&code_challenge_method=S256&prompt=select_account";
  return url;
}

std::string token_request_body(std::string_view code, std::string_view client_id, std::string_view redirect_uri,
                               std::string_view verifier, std::string_view client_secret) {
  std::string body;
  add_field(body, "code", code);
  add_field(body, "client_id", client_id);
  add_field(body, "redirect_uri", redirect_uri);
  add_field(body, "grant_type", "authorization_code");
  add_field(body, "code_verifier", verifier);
  // An empty secret is left out of the body entirely rather than sent as an empty field.
  if (!client_secret.empty()) add_field(body, "client_secret", client_secret);
  return body;
}

GoogleTokenResponse read_token_reply(std::uint16_t status, std::string_view body) {
  json::Expected<GoogleTokenResponse> parsed = json::read<GoogleTokenResponse>(body);
  // A reply that reads as the expected JSON is returned whatever its status; the caller decides by
  // its error field.
  if (parsed) return std::move(parsed).value();
  GoogleTokenResponse r;
  // For an unreadable body, such as an HTML page with status 502, error is "http 502" and the
  // description is the body's first 200 code points after invalid UTF-8 is replaced.
  r.error = "http " + std::to_string(status);
  const std::string valid = json::utf8_lossy(body);
  r.error_description = std::string(json::take_code_points(valid, 200));
  return r;
}

Task<Result<config::AuthState>> login_google(app::AppHandle app, config::SharedState state, Options options) {
  // 1-2. Client values.
  const auto [client_id, client_secret] = state->settings.read([](const config::AppSettings& s) {
    return std::pair<std::string, std::string>(s.google_client_id, s.google_client_secret);
  });
  // Checked before any port is opened or any browser is started.
  if (client_id.empty()) co_return AppError::msg(kNoClientIdText);

  // 3-4. The listener on the IPv4 loopback address, any free port.
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  ListenerCloser closer{acceptor};
  boost::system::error_code ec;
  const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  acceptor->open(where.protocol(), ec);
  if (!ec) acceptor->bind(where, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return AppError::msg("Nie można otworzyć portu loopback: " + ec.message());
  const tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) co_return AppError::msg(ec.message());
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(local.port());

  // 5. PKCE and state.
  Result<std::string> verifier = pkce_verifier();
  if (!verifier) co_return verifier.take_error();
  const std::string challenge = pkce_challenge(*verifier);
  Result<std::string> oauth_state = random_state();
  if (!oauth_state) co_return oauth_state.take_error();

  // 6-7. The consent page in the browser.
  const Endpoints where_to = endpoints();
  std::string url = authorization_url(where_to.google_auth, client_id, redirect_uri, *oauth_state, challenge);
  // Resumes once the opener reports whether the browser started, not when the browser is done.
  Status opened = co_await app::from_callback<Status>(
      [&](std::function<void(Status)> done) { app.opener.open(std::move(url), std::move(done)); });
  if (!opened) {
    const AppError& e = opened.error();
    // Uses the error's message, and its display text only when the message is empty.
    co_return AppError::msg("Nie otwarto przeglądarki: " + (e.message().empty() ? e.display() : e.message()));
  }

  // 8. The redirect, within the time limit.
  std::optional<Result<std::string>> waited =
      co_await app::with_timeout(await_redirect(acceptor, *oauth_state), options.wait_limit);
  // The listener is closed right after the wait, so no more browser connections are accepted
  // during the exchange.
  acceptor->close(ec);
  if (!waited) co_return AppError::msg(kTimeoutText);
  if (!*waited) co_return waited->take_error();
  const std::string code = std::move(waited->value());

  // 9-13. The code exchange.
  net::HttpRequest exchange;
  exchange.method = "POST";
  exchange.url = endpoint_url(where_to.google_token, "/token");
  exchange.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  exchange.body = token_request_body(code, client_id, redirect_uri, *verifier, client_secret);
  // The HTTP client is checked only here, after the browser step, because only the exchange and
  // the later calls need it.
  if (!state->client) co_return AppError::network("no HTTP client");
  Result<net::HttpResponse> reply = co_await state->client->send(std::move(exchange));
  if (!reply) co_return reply.take_error();
  GoogleTokenResponse tokens = read_token_reply(reply->status, reply->body);
  if (tokens.error)
    co_return AppError::msg("Wymiana kodu Google: " + *tokens.error + " " + tokens.error_description.value_or(""));
  if (!tokens.id_token) co_return AppError::msg(kNoIdTokenText);

  // 14-15. The identity service's own token set.
  api::ApiClient api(state);
  // The identity sign-in needs the API key from the configuration served through ApiClient.
  Result<api::models::FirebaseConfig> cfg = co_await api.firebase_config();
  if (!cfg) co_return cfg.take_error();
  std::string accounts_base = where_to.identity_accounts;
  std::string key = cfg->apiKey;
  std::string google_id_token = std::move(*tokens.id_token);
  Result<identity::IdpSignInResponse> idp = co_await identity::sign_in_with_google_id_token(
      state->client, std::move(accounts_base), std::move(key), std::move(google_id_token));
  if (!idp) co_return idp.take_error();

  // 16-17. The session.
  config::TokenState token;
  token.id_token = std::move(idp->id_token);
  token.refresh_token = std::move(idp->refresh_token);
  token.uid = std::move(idp->local_id);
  token.email = idp->email.value_or(std::string());
  // The expiry is computed from the current time and the reply's expires_in.
  token.expires_at = expires_at_from(now_unix_seconds(), idp->expires_in);
  Result<config::AuthState> applied = co_await apply_session(app, state, std::move(token));
  if (!applied) co_return applied.take_error();

  // 18-19. Window "main" to the front.
  app.window.show();
  app.window.focus();
  co_return std::move(applied.value());
}

}  // namespace auth::google
