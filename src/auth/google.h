// Google sign-in for an installed application: PKCE (S256), the consent
// page in the user's browser, a one-shot redirect listener on 127.0.0.1,
// the code exchange at Google's token endpoint, and the sign-in at the
// identity service with the Google ID token.
//
// The listener binds the IPv4 loopback address only. It keeps accepting
// connections until one of them brings a request line: browsers open
// speculative connections that send nothing, and such a socket must not hold
// the sign-in up. Each connection is read until its first LF (at most 4 KiB)
// or until it ends; one that ends without a byte is closed unanswered. At
// most kMaxRedirectConnections wait at a time: a newer one closes the oldest
// unanswered, so a flood of idle connections cannot use up descriptors. The
// first request line decides the outcome; the browser gets the fixed
// "Zalogowano" page whenever its request target is a valid URL.
//
// Tokens, the authorisation code, the verifier and the client secret never
// reach a log line or an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "config/state.h"
#include "error/result.h"
#include "json/reader.h"
#include "ports/app_handle.h"
#include "runtime/runtime.h"

namespace auth::google {

template <class T>
using Task = boost::asio::awaitable<T>;

// The answer written to the browser (293 bytes, no Content-Length).
inline constexpr std::string_view kBrowserAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><html><body style=\"font-family:sans-serif;text-align:center;padding:3rem\">"
    "<h1>Zalogowano</h1><p>Mozesz zamknac te karte i wrocic do aplikacji brivolta!</p>"
    "<script>window.close()</script></body></html>";

inline constexpr std::string_view kNoClientIdText =
    "Brak BRV_GOOGLE_DESKTOP_CLIENT_ID. Skonfiguruj klienta OAuth Desktop w GCP i ustaw env.";
inline constexpr std::string_view kTimeoutText = "Logowanie anulowane (timeout 3 min).";
inline constexpr std::string_view kStateMismatchText = "Nieprawidłowy state OAuth (możliwy CSRF).";
inline constexpr std::string_view kNoCodeText = "Brak kodu autoryzacji z Google.";
inline constexpr std::string_view kNoIdTokenText = "Google nie zwrócił id_token (sprawdź scope openid).";

// Reply of Google's token endpoint. Array form: 0 to 4 elements.
struct GoogleTokenResponse {
  std::optional<std::string> id_token;
  std::optional<std::string> access_token;  // read, never used
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};
bool read_value(json::Reader& r, GoogleTokenResponse& v);

// Unpadded base64url (RFC 4648 URL-safe alphabet, no "=").
std::string base64url(std::string_view bytes);
// 32 random bytes, base64url: 43 characters. Fails only when the system's
// random source does.
Result<std::string> pkce_verifier();
// base64url(SHA-256(verifier)): 43 characters.
std::string pkce_challenge(std::string_view verifier);
// 16 random bytes, base64url: 22 characters.
Result<std::string> random_state();

// {auth_base}/o/oauth2/v2/auth?client_id=..&redirect_uri=..&response_type=code
// &scope=openid%20email%20profile&state=..&code_challenge=..
// &code_challenge_method=S256&prompt=select_account
std::string authorization_url(std::string_view auth_base, std::string_view client_id, std::string_view redirect_uri,
                              std::string_view state, std::string_view challenge);

// code, client_id, redirect_uri, grant_type, code_verifier[, client_secret],
// each value percent-encoded; the secret only when not empty.
std::string token_request_body(std::string_view code, std::string_view client_id, std::string_view redirect_uri,
                               std::string_view verifier, std::string_view client_secret);

// The token endpoint's reply: read as GoogleTokenResponse, or, when it does
// not read, error "http {status}" with the body's first 200 characters as
// description.
GoogleTokenResponse read_token_reply(std::uint16_t status, std::string_view body);

// ---- the redirect request -----------------------------------------------

// What one received request (the bytes read from a connection) means.
struct RedirectVerdict {
  // Whether the browser gets kBrowserAnswer (false only when the request
  // target does not make a valid URL).
  bool answer = false;
  // The authorisation code, or the failure that ends the wait.
  Result<std::string> code = AppError::msg("");
};

// Request line (up to the first LF, one CR before it dropped), its second
// white-space-separated word as target ("/" when none), the URL
// "http://127.0.0.1" + target, its query form-decoded (last value wins),
// then the checks: "error" -> "Google OAuth: {}", "state" differing from
// `expected_state` (absent counts as empty) -> state-mismatch text, "code"
// absent -> no-code text, else the code.
RedirectVerdict judge_redirect(std::string_view received, std::string_view expected_state);

// application/x-www-form-urlencoded decoding ("+" is a blank, %XX decoded,
// invalid UTF-8 replaced); a name given twice keeps its last value.
std::map<std::string, std::string> form_decode(std::string_view query);

// The query of "http://127.0.0.1" + target (text after "?" and before "#";
// empty when none), or the URL parser's error text when the text does not
// make a valid URL.
Result<std::string> redirect_query(std::string_view target);

// ---- the redirect listener -------------------------------------------------

// Connections the listener keeps waiting for their request line at once.
inline constexpr std::size_t kMaxRedirectConnections = 32;

// Accepts on `listener` until a connection brings a request line and returns
// its verdict's code (see the top of this file). Cancellable (the flow's time
// limit); every connection and the listener are closed on the way out.
Task<Result<std::string>> await_redirect(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                         std::string expected_state);

// ---- the flow -------------------------------------------------------------

struct Options {
  // How long the redirect is awaited once the browser was asked to open.
  app::Duration wait_limit = std::chrono::seconds(180);
};

// The whole sign-in; see the top of this file. The browser is opened with
// `app.opener`; on success window "main" is shown and focused.
Task<Result<config::AuthState>> login_google(app::AppHandle app, config::SharedState state, Options options = {});

}  // namespace auth::google
