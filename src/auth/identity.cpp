/*
 * Signs in to the identity service with a password or a Google ID token, and renews a token set.
 * Each public call builds its URL from a base, a path and the percent-encoded API key. It then
 * builds a JSON or form body and hands both to post, which sends the request through the shared
 * HttpClient. A 2xx reply is decoded into its record through the field tables below. Any other
 * status goes through map_firebase_err, which turns the service's error code into a user text.
 */
#include "auth/identity.h"

#include <utility>

#include "api/models/codec.h"
#include "api/percent.h"
#include "auth/endpoints.h"
#include "json/writer.h"

namespace auth::identity {

namespace {

// Field table for the password sign-in reply. The count 4 is the minimum length when the reply
// comes in array form. A missing required key fails the read, while "email" may be absent.
inline constexpr auto kPasswordSignIn = json::record<PasswordSignInResponse>(
    "PasswordSignInResponse", 4, json::required("idToken", &PasswordSignInResponse::id_token),
    json::required("refreshToken", &PasswordSignInResponse::refresh_token),
    json::required("expiresIn", &PasswordSignInResponse::expires_in),
    json::required("localId", &PasswordSignInResponse::local_id), json::field("email", &PasswordSignInResponse::email));

// The renewal endpoint answers with snake_case keys ("id_token", "expires_in"), unlike the
// camelCase sign-in replies, so this table uses different names for the same data.
inline constexpr auto kRefresh = json::record<RefreshResponse>(
    "RefreshResponse", 3, json::required("id_token", &RefreshResponse::id_token),
    json::field("refresh_token", &RefreshResponse::refresh_token),
    json::required("expires_in", &RefreshResponse::expires_in), json::field("user_id", &RefreshResponse::user_id),
    json::field("access_token", &RefreshResponse::access_token), json::field("email", &RefreshResponse::email));

// "message" is optional, so an error object without it still parses; map_firebase_err checks for
// its presence itself.
inline constexpr auto kErrorDetail =
    json::record<FirebaseErrorDetail>("FirebaseErrorDetail", 0, json::field("message", &FirebaseErrorDetail::message));

inline constexpr auto kErrorBody =
    json::record<FirebaseErrorBody>("FirebaseErrorBody", 0, json::field("error", &FirebaseErrorBody::error));

// Same keys and rules as kPasswordSignIn, bound to the Google sign-in reply record.
inline constexpr auto kIdpSignIn = json::record<IdpSignInResponse>(
    "IdpSignInResponse", 4, json::required("idToken", &IdpSignInResponse::id_token),
    json::required("refreshToken", &IdpSignInResponse::refresh_token),
    json::required("expiresIn", &IdpSignInResponse::expires_in),
    json::required("localId", &IdpSignInResponse::local_id), json::field("email", &IdpSignInResponse::email));

// Percent-encoding keeps characters such as '&' or '=' in the key from breaking the query. For
// example, path "/v1/token" and key "abc" give endpoint_url(base, "/v1/token") followed by
// "?key=abc".
std::string with_key(std::string_view base, std::string_view path, std::string_view api_key) {
  std::string url = endpoint_url(base, path);
  url += "?key=";
  api::append_percent_encoded(url, api_key);
  return url;
}

// The reply rule shared by the identity calls.
template <class T>
Result<T> decode_reply(const net::HttpResponse& reply) {
  // Only 200..299 is decoded as the expected record. For example, a 400 with
  // {"error":{"message":"INVALID_PASSWORD"}} becomes the wrong-credentials text. A 2xx body that
  // does not match the record fails in read_text instead.
  if (reply.status < 200 || reply.status > 299) return map_firebase_err(reply.status, reply.body);
  return api::models::read_text<T>(reply.body);
}

template <class T>
Task<Result<T>> post(std::shared_ptr<net::HttpClient> http, std::string url, std::string content_type,
                     std::string body) {
  // Without a client nothing is sent, and the caller gets a network error.
  if (!http) co_return AppError::network("no HTTP client");
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", std::move(content_type));
  request.body = std::move(body);
  Result<net::HttpResponse> reply = co_await http->send(std::move(request));
  // A transport failure is passed on as it is; only a reply that actually arrived reaches
  // decode_reply.
  if (!reply) co_return reply.take_error();
  co_return decode_reply<T>(*reply);
}

}  // namespace

// These overloads bind each reply record to its field table so the JSON reader can decode it by
// type.
bool read_value(json::Reader& r, PasswordSignInResponse& v) { return kPasswordSignIn.read(r, v); }
bool read_value(json::Reader& r, RefreshResponse& v) { return kRefresh.read(r, v); }
bool read_value(json::Reader& r, FirebaseErrorDetail& v) { return kErrorDetail.read(r, v); }
bool read_value(json::Reader& r, FirebaseErrorBody& v) { return kErrorBody.read(r, v); }
bool read_value(json::Reader& r, IdpSignInResponse& v) { return kIdpSignIn.read(r, v); }

// Falls back to from_api with the raw status and body when the body is not JSON, has no "error"
// object, or that object has no "message".
AppError map_firebase_err(std::uint16_t status, std::string_view body) {
  json::Expected<FirebaseErrorBody> parsed = json::read<FirebaseErrorBody>(body);
  if (!parsed || !parsed.value().error || !parsed.value().error->message) return AppError::from_api(status, body);
  const std::string& code = *parsed.value().error->message;
  if (code == "USER_DISABLED") return AppError::msg("Konto zostało wyłączone.");
  // An expired token and an invalid refresh token both mean the session must be started again, so
  // they share one text.
  if (code == "TOKEN_EXPIRED" || code == "INVALID_REFRESH_TOKEN")
    return AppError::msg("Sesja wygasła. Zaloguj się ponownie.");
  // All three credential codes give the same text, so the user is not told whether the e-mail or
  // the password was wrong.
  if (code == "EMAIL_NOT_FOUND" || code == "INVALID_PASSWORD" || code == "INVALID_LOGIN_CREDENTIALS")
    return AppError::msg("Nieprawidłowy email lub hasło.");
  if (code == "TOO_MANY_ATTEMPTS_TRY_LATER") return AppError::msg("Zbyt wiele prób. Spróbuj później.");
  // An unknown code is shown unchanged as the message text.
  return AppError::msg(code);
}

std::string password_sign_in_url(std::string_view accounts_base, std::string_view api_key) {
  return with_key(accounts_base, "/v1/accounts:signInWithPassword", api_key);
}

std::string token_url(std::string_view token_base, std::string_view api_key) {
  return with_key(token_base, "/v1/token", api_key);
}

// Google sign-in uses the same accounts base as the password sign-in; only the renewal uses the
// token base.
std::string idp_sign_in_url(std::string_view accounts_base, std::string_view api_key) {
  return with_key(accounts_base, "/v1/accounts:signInWithIdp", api_key);
}

// The writer escapes e-mail and password as JSON strings and changes them in no other way.
// "returnSecureToken" asks the service to include the refresh token in its reply.
std::string password_sign_in_body(std::string_view email, std::string_view password) {
  json::Writer w;
  w.begin_object();
  w.key("email").string(email);
  w.key("password").string(password);
  w.key("returnSecureToken").boolean(true);
  w.end_object();
  return w.take();
}

// A form body, so the token is percent-encoded as a form value. For example, token "ab" gives
// "grant_type=refresh_token&refresh_token=ab".
std::string refresh_body(std::string_view refresh_token) {
  std::string body = "grant_type=refresh_token&refresh_token=";
  api::append_percent_encoded(body, refresh_token);
  return body;
}

// The Google token is encoded twice. It is first percent-encoded into a form-style "postBody"
// string, for example "id_token=t&providerId=google.com", and that whole string is then
// JSON-escaped as one string value.
std::string idp_sign_in_body(std::string_view google_id_token) {
  std::string post_body = "id_token=";
  api::append_percent_encoded(post_body, google_id_token);
  post_body += "&providerId=";
  post_body += kGoogleProviderId;
  json::Writer w;
  w.begin_object();
  w.key("postBody").string(post_body);
  w.key("requestUri").string("http://localhost");
  w.key("returnIdpCredential").boolean(true);
  w.key("returnSecureToken").boolean(true);
  w.end_object();
  return w.take();
}

// The parameters are owned strings, not views, because the coroutine suspends in post and the
// caller's buffers need not outlive it.
Task<Result<PasswordSignInResponse>> sign_in_with_password(std::shared_ptr<net::HttpClient> http,
                                                           std::string accounts_base, std::string api_key,
                                                           std::string email, std::string password) {
  std::string url = password_sign_in_url(accounts_base, api_key);
  std::string body = password_sign_in_body(email, password);
  std::string type = "application/json";
  co_return co_await post<PasswordSignInResponse>(std::move(http), std::move(url), std::move(type), std::move(body));
}

Task<Result<RefreshResponse>> refresh_token(std::shared_ptr<net::HttpClient> http, std::string token_base,
                                            std::string api_key, std::string refresh_token) {
  std::string url = token_url(token_base, api_key);
  std::string body = refresh_body(refresh_token);
  std::string type = "application/x-www-form-urlencoded";
  co_return co_await post<RefreshResponse>(std::move(http), std::move(url), std::move(type), std::move(body));
}

Task<Result<IdpSignInResponse>> sign_in_with_google_id_token(std::shared_ptr<net::HttpClient> http,
                                                             std::string accounts_base, std::string api_key,
                                                             std::string google_id_token) {
  std::string url = idp_sign_in_url(accounts_base, api_key);
  std::string body = idp_sign_in_body(google_id_token);
  std::string type = "application/json";
  co_return co_await post<IdpSignInResponse>(std::move(http), std::move(url), std::move(type), std::move(body));
}

}  // namespace auth::identity
