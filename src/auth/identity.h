// Calls to the identity service (password sign-in, token renewal, sign-in
// with a Google ID token), the records of their replies and the mapping of
// its error replies to user texts.
//
// The API key is never built in: callers fetch it from the marketplace
// ("/firebase-config") before every call. Nothing here logs; the API key
// travels in the URL's "key" query parameter (the service's protocol), so a
// URL is never put into a log line or an error text either.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "json/reader.h"
#include "runtime/task.h"
#include "net/http.h"

namespace auth::identity {

using app::Task;

// The identity service's provider identifier for Google accounts.
inline constexpr std::string_view kGoogleProviderId = "google.com";

// Reply of "accounts:signInWithPassword". Array form: at least the 4
// required fields.
struct PasswordSignInResponse {
  std::string id_token;       // "idToken"
  std::string refresh_token;  // "refreshToken"
  std::string expires_in;     // "expiresIn", decimal text
  std::string local_id;       // "localId"
  std::optional<std::string> email;
};

// Reply of the token renewal. Array form: at least the first 3 fields.
struct RefreshResponse {
  std::string id_token;
  std::optional<std::string> refresh_token;
  std::string expires_in;
  std::optional<std::string> user_id;
  std::optional<std::string> access_token;  // read, never used
  std::optional<std::string> email;
};

struct FirebaseErrorDetail {
  std::optional<std::string> message;  // the service's error code
};

struct FirebaseErrorBody {
  std::optional<FirebaseErrorDetail> error;
};

// Reply of "accounts:signInWithIdp". Array form: at least the 4 required
// fields.
struct IdpSignInResponse {
  std::string id_token;       // "idToken"
  std::string refresh_token;  // "refreshToken"
  std::string expires_in;     // "expiresIn"
  std::string local_id;       // "localId"
  std::optional<std::string> email;
};

bool read_value(json::Reader& r, PasswordSignInResponse& v);
bool read_value(json::Reader& r, RefreshResponse& v);
bool read_value(json::Reader& r, FirebaseErrorDetail& v);
bool read_value(json::Reader& r, FirebaseErrorBody& v);
bool read_value(json::Reader& r, IdpSignInResponse& v);

// An error reply of the identity service: a known error code gives its
// Polish user text, any other code is carried unchanged (always Other); a
// body without a code gives AppError::from_api(status, body).
AppError map_firebase_err(std::uint16_t status, std::string_view body);

// POST {accounts_base}/v1/accounts:signInWithPassword?key={api_key}
// {"email","password","returnSecureToken":true}; e-mail and password sent
// unchanged.
Task<Result<PasswordSignInResponse>> sign_in_with_password(std::shared_ptr<net::HttpClient> http,
                                                           std::string accounts_base, std::string api_key,
                                                           std::string email, std::string password);

// POST {token_base}/v1/token?key={api_key} with the form body
// "grant_type=refresh_token&refresh_token=...".
Task<Result<RefreshResponse>> refresh_token(std::shared_ptr<net::HttpClient> http, std::string token_base,
                                            std::string api_key, std::string refresh_token);

// POST {accounts_base}/v1/accounts:signInWithIdp?key={api_key} trading a
// Google ID token for the identity service's own token set.
Task<Result<IdpSignInResponse>> sign_in_with_google_id_token(std::shared_ptr<net::HttpClient> http,
                                                             std::string accounts_base, std::string api_key,
                                                             std::string google_id_token);

// The URLs and bodies of the calls above (exposed for tests).
std::string password_sign_in_url(std::string_view accounts_base, std::string_view api_key);
std::string token_url(std::string_view token_base, std::string_view api_key);
std::string idp_sign_in_url(std::string_view accounts_base, std::string_view api_key);
std::string password_sign_in_body(std::string_view email, std::string_view password);
std::string refresh_body(std::string_view refresh_token);
std::string idp_sign_in_body(std::string_view google_id_token);

}  // namespace auth::identity
