/*
 * Serves in-memory imitations of an identity service, Google OAuth consent and token endpoints, a
 * place search and a marketplace REST API for tests. Backend keeps all records in one JSON
 * document, data_, loaded from a fixture, plus maps of issued id tokens, refresh tokens and
 * one-shot Google codes. Every public method takes mu_, and the private handlers run under that
 * lock without taking it again. handle() passes a request to route(), which matches path and
 * method and calls one handler; marketplace paths first resolve the caller's account from a Bearer
 * token. The free helpers parse ids, numbers, paths and form bodies and build error bodies in the
 * shape each service answers with.
 */
#include "backend.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace fake::detail {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Small helpers

namespace {

// Maps one hex digit of either case to 0–15 and anything else to -1, which percent_decode uses to
// leave malformed escapes as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only ASCII A–Z. Bytes of multi-byte UTF-8 letters pass unchanged, so comparisons built on
// this are case-sensitive for non-ASCII text.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Accepts only plain decimal digits filling the whole view, so "12a", "-1", "" and values above
// the uint64 range all give nullopt. The 20-character cap equals the digit count of the largest
// uint64. Marketplace routing relies on this to tell id segments from words.
std::optional<std::uint64_t> parse_id(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty() || s.size() > 20) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Missing, empty, partly numeric or non-finite text gives nullopt. A query value of "inf" or "nan"
// therefore counts as absent, and the caller answers 422.
std::optional<double> parse_double(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || p != s->data() + s->size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// `path` without `prefix` when it starts with it, else `path` unchanged.
std::string_view strip_prefix(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix ? path.substr(prefix.size()) : path;
}

// Splits on '/' and drops empty segments, so "/api//v1/me/" gives ["api","v1","me"]. route() and
// marketplace() index these segments from zero.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

// Returns the current UTC time to the second with a literal Z suffix; gmtime_r keeps it
// independent of the local time zone.
std::string now_rfc3339() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Great-circle distance in km (the same formula the program uses).
double distance_km(double lat1, double lng1, double lat2, double lng2) {
  constexpr double pi = 3.141592653589793;
  const double dphi = (lat2 - lat1) * pi / 180;
  const double dlambda = (lng2 - lng1) * pi / 180;
  const double a = std::pow(std::sin(dlambda * 0.5), 2) * (std::cos(lat1 * pi / 180) * std::cos(lat2 * pi / 180)) +
                   std::pow(std::sin(dphi * 0.5), 2);
  // a is the haversine term and 6371 is the Earth radius in km. Two points one degree of latitude
  // apart on one meridian come out about 111.19 km apart.
  return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * 6371;
}

// Error texts default to Polish. Only an X-User-Language header equal to "en" in any ASCII case
// switches to English, and a missing header keeps Polish.
bool polish(const RecordedRequest& req) {
  auto lang = req.header("X-User-Language");
  return !(lang && iequals(*lang, "en"));
}

// Picks the Polish or English text by the request's language and wraps it as an object with a
// single "error" key.
Reply api_error(const RecordedRequest& req, int status, const char* pl, const char* en) {
  return Reply::json(status, json{{"error", polish(req) ? pl : en}});
}

Reply not_found(const RecordedRequest& req) { return api_error(req, 404, "Nie znaleziono.", "Not found."); }

// Builds the nested error object the identity endpoints return, with the message repeated inside
// errors. The status text is the same whatever the numeric code.
Reply firebase_error(const std::string& message, int status = 400) {
  return Reply::json(
      status,
      json{{"error",
            {{"code", status},
             {"message", message},
             {"status", "INVALID_ARGUMENT"},
             {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}}}});
}

// Builds the OAuth token-endpoint error shape: a short error code plus a description, always with
// HTTP status 400.
Reply google_error(const std::string& error, const std::string& description) {
  return Reply::json(400, json{{"error", error}, {"error_description", description}});
}

// Linear search that returns a pointer into arr, valid until arr is resized or replaced. Only
// elements whose key holds an unsigned number equal to id match, so ids stored as strings or
// signed numbers are not found.
json* find_by(json& arr, const char* key, std::uint64_t id) {
  if (!arr.is_array()) return nullptr;
  for (auto& e : arr)
    if (e.is_object() && e.contains(key) && e[key].is_number_unsigned() && e[key].get<std::uint64_t>() == id) return &e;
  return nullptr;
}

// Returns one more than the largest unsigned id in arr, and never less than floor + 1. An empty
// list with floor 9000 gives 9001, and ids 9001 and 9004 give 9005. Callers push each new record
// before asking again, which keeps ids created in one request distinct.
std::uint64_t next_id(const json& arr, std::uint64_t floor) {
  std::uint64_t m = floor;
  if (arr.is_array())
    for (const auto& e : arr)
      if (e.is_object() && e.contains("id") && e["id"].is_number_unsigned())
        m = std::max(m, e["id"].get<std::uint64_t>());
  return m + 1;
}

// Copies a fixed set of profile keys and fills absent ones with null, so every reply has the same
// fields. A non-object user becomes null.
json user_short(const json& user) {
  if (!user.is_object()) return nullptr;
  json out = json::object();
  for (const char* k : {"id", "email", "first_name", "last_name", "phone_number", "type"})
    out[k] = user.contains(k) ? user[k] : json(nullptr);
  return out;
}

// Joins string first and last names with one space. Either name alone is returned as is, and
// neither gives an empty string.
std::string display_name(const json& user) {
  std::string s;
  if (user.is_object()) {
    if (user.value("first_name", json()).is_string()) s = user["first_name"].get<std::string>();
    if (user.value("last_name", json()).is_string()) s += (s.empty() ? "" : " ") + user["last_name"].get<std::string>();
  }
  return s;
}

// Parses without exceptions; malformed bodies yield nullopt, which each handler maps to its own
// 400 reply.
std::optional<json> parse_body(const RecordedRequest& req) {
  auto v = json::parse(req.body, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace

// Decodes %XX escapes of either hex case and, optionally, '+' as space. An escape needs both
// digits present and valid, so "a%2Fb" becomes "a/b", while "%zz" and a trailing "%4" stay
// literal.
std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits on '&', skips empty pieces and splits each piece at its first '='. For example,
// "a=1&&b&c=x=y" gives (a,1), (b,"") and (c,"x=y"). Keys and values are decoded separately, so an
// encoded '=' or '&' inside them survives.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text, bool plus_as_space) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i <= text.size() && !text.empty()) {
    auto j = text.find('&', i);
    if (j == std::string_view::npos) j = text.size();
    auto part = text.substr(i, j - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) out.emplace_back(percent_decode(part, plus_as_space), "");
      else
        out.emplace_back(percent_decode(part.substr(0, eq), plus_as_space),
                         percent_decode(part.substr(eq + 1), plus_as_space));
    }
    i = j + 1;
  }
  return out;
}

// When a name repeats, the last value wins. An absent name gives nullopt, while "name=" gives an
// empty string, and callers treat these two cases differently.
std::optional<std::string> form_value(std::string_view text, std::string_view name, bool plus_as_space) {
  std::optional<std::string> v;
  for (auto& [k, val] : parse_form(text, plus_as_space))
    if (k == name) v = val;
  return v;
}

// Encodes with the base64url alphabet and no '=' padding. Each 3 input bytes give 4 characters, a
// 1-byte remainder gives 2 and a 2-byte remainder gives 3, so "M" encodes as "TQ". This unpadded
// form is what the S256 code-challenge check in google_token compares against.
std::string base64url(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  if (bytes.size() - i == 1) {
    unsigned v = b(i) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63]};
  } else if (bytes.size() - i == 2) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63]};
  }
  return out;
}

// Returns the raw 32-byte digest, not hex; base64url turns it into text where needed.
std::string sha256(std::string_view bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// Returns 2 lowercase hex characters per random byte, so random_hex(16) is 32 characters long.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// Lengths must match first; then the bytes are compared after ASCII folding only.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Backend

Backend::Backend() { data_ = json::object(); }

// Replaces all state from the fixture. A non-object fixture becomes empty, each list key that is
// missing or not an array becomes [], and default objects are added only where absent, so a
// fixture can give just the parts a test needs. All issued tokens and codes are dropped, while
// accept_any_token_, lifetime_, google_account_ and counter_ keep their values.
void Backend::load(const json& fixture) {
  std::lock_guard lock(mu_);
  data_ = fixture.is_object() ? fixture : json::object();
  for (const char* k : {"accounts",
                        "service_requests",
                        "offers",
                        "delivery_clusters",
                        "route_slots",
                        "addresses",
                        "driver_contacts",
                        "employees",
                        "history",
                        "places"})
    if (!data_.contains(k) || !data_[k].is_array()) data_[k] = json::array();
  // The default apiKey is the value that password, renewal and IdP sign-in calls must pass as
  // their key query parameter.
  if (!data_.contains("firebase_config")) data_["firebase_config"] = {{"apiKey", "fake-api-key"}};
  if (!data_.contains("payment_preferences")) data_["payment_preferences"] = json::object();
  if (!data_.contains("specializations")) data_["specializations"] = json::object();
  if (!data_.contains("online_status")) data_["online_status"] = {{"is_online", false}, {"follow_schedule", false}};
  id_tokens_.clear();
  refresh_tokens_.clear();
  refresh_of_id_.clear();
  google_codes_.clear();
  google_id_tokens_.clear();
}

// Returns a copy taken under the lock, so tests can inspect state while requests keep changing
// data_.
json Backend::data() const {
  std::lock_guard lock(mu_);
  return data_;
}

// Upserts by id. A request whose id equals a stored one replaces that entry in place; otherwise
// the request is appended, and a request without an id is always appended.
void Backend::add_service_request(const json& request) {
  std::lock_guard lock(mu_);
  json& all = data_["service_requests"];
  if (request.contains("id"))
    for (auto& r : all)
      if (r.value("id", json()) == request["id"]) {
        r = request;
        return;
      }
  all.push_back(request);
}

std::string Backend::api_key() const {
  std::lock_guard lock(mu_);
  return data_["firebase_config"].value("apiKey", "");
}

void Backend::set_accept_any_token(bool accept) {
  std::lock_guard lock(mu_);
  accept_any_token_ = accept;
}

void Backend::set_token_lifetime(std::string seconds_text) {
  std::lock_guard lock(mu_);
  lifetime_ = std::move(seconds_text);
}

void Backend::set_google_account(const std::string& email) {
  std::lock_guard lock(mu_);
  google_account_ = email;
}

// Clears only the id-token map. Refresh tokens still renew, and refresh_token_for still finds the
// pairs for the revoked id tokens.
void Backend::revoke_id_tokens() {
  std::lock_guard lock(mu_);
  id_tokens_.clear();
}

// Existing id tokens stay valid; only renewal through the token endpoint starts failing.
void Backend::revoke_refresh_tokens() {
  std::lock_guard lock(mu_);
  refresh_tokens_.clear();
}

// Returns an empty string when no account has this email. Otherwise it registers a fresh token
// pair exactly as a password sign-in would.
std::string Backend::issue_id_token(const std::string& email) {
  std::lock_guard lock(mu_);
  const json* acc = account_by_email(email);
  if (!acc) return {};
  return issue_locked(*acc).id_token;
}

// Looks up the refresh token issued together with an id token, including id tokens minted by
// token_renewal. Returns an empty string when the id token is unknown.
std::string Backend::refresh_token_for(const std::string& id_token) const {
  std::lock_guard lock(mu_);
  auto it = refresh_of_id_.find(id_token);
  return it == refresh_of_id_.end() ? std::string() : it->second;
}

// Matches the email exactly and case-sensitively. Callers must hold mu_, and the returned pointer
// stays valid only until the accounts list changes.
json* Backend::account_by_email(const std::string& email) {
  for (auto& a : data_["accounts"])
    if (a.is_object() && a.value("email", "") == email) return &a;
  return nullptr;
}

// Builds header, payload and signature, each base64url-encoded and joined by dots. The payload
// carries the account's local_id and email, an expiry one hour after issue, and counter_ as n, so
// tokens minted in the same second still differ. The signature part is random bytes.
std::string Backend::make_id_token(const json& account) const {
  // Shaped like a signed JWT; nobody checks the signature.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const json header = {{"alg", "RS256"}, {"kid", "fake"}, {"typ", "JWT"}};
  const json payload = {
      {"iss",
       "https://securetoken.google.com/" + data_["firebase_config"].value("projectId", std::string("fake-project"))},
      {"user_id", account.value("local_id", "")},
      {"sub", account.value("local_id", "")},
      {"email", account.value("email", "")},
      {"iat", now},
      {"exp", now + 3600},
      {"n", counter_}};
  return base64url(header.dump()) + "." + base64url(payload.dump()) + "." + base64url(random_hex(16));
}

// Must run under mu_. Bumps counter_, mints an id token and a refresh token, and records both
// against the account's email. It also maps the id token to its refresh token so tests can find
// the pair.
Backend::Tokens Backend::issue_locked(const json& account) {
  ++counter_;
  Tokens t{make_id_token(account), "AMf-fake-refresh-" + random_hex(24)};
  const std::string email = account.value("email", "");
  id_tokens_[t.id_token] = email;
  refresh_tokens_[t.refresh_token] = email;
  refresh_of_id_[t.id_token] = t.refresh_token;
  return t;
}

// In accept-any mode the Authorization header is ignored: the first account whose me.type is
// "provider" is used, else the first account, else none. Otherwise the header must hold "Bearer "
// followed by a token still present in id_tokens_, and the account is then looked up again by its
// email.
json* Backend::account_for(const RecordedRequest& req) {
  if (accept_any_token_) {
    for (auto& a : data_["accounts"])
      if (a.is_object() && a.value("me", json::object()).value("type", "") == "provider") return &a;
    return data_["accounts"].empty() ? nullptr : &data_["accounts"][0];
  }
  auto auth = req.header("Authorization");
  // rfind at position 0 tests for the exact, case-sensitive prefix "Bearer "; substr(7) removes
  // those 7 characters.
  if (!auth || auth->rfind("Bearer ", 0) != 0) return nullptr;
  auto it = id_tokens_.find(auth->substr(7));
  if (it == id_tokens_.end()) return nullptr;
  return account_by_email(it->second);
}

// Lets callers check a request's credentials without routing it, using the same rules as
// marketplace calls.
bool Backend::feed_auth_ok(const RecordedRequest& req) {
  std::lock_guard lock(mu_);
  return account_for(req) != nullptr;
}

// Single entry point for HTTP requests. The lock is held across routing and the handler, so each
// request reads and changes data_ as one step.
Reply Backend::handle(const RecordedRequest& req) {
  std::lock_guard lock(mu_);
  return route(req);
}

// Checks exact paths first and falls back to the api/v1 prefix. Anything else gets a plain English
// 404, not the localized marketplace form.
Reply Backend::route(const RecordedRequest& req) {
  const std::string& p = req.path;
  const std::string& m = req.method;
  if (p == "/firebase-config") {
    if (m != "GET") return Reply::json(405, json{{"error", "Method not allowed"}});
    return Reply::json(200, data_["firebase_config"]);
  }
  // The identity paths answer both bare and under the emulator's convention
  // ("/<public host name>/v1/..."), which FIREBASE_AUTH_EMULATOR_HOST uses.
  const std::string_view accounts = strip_prefix(p, "/identitytoolkit.googleapis.com");
  const std::string_view token = strip_prefix(p, "/securetoken.googleapis.com");
  if (accounts == "/v1/accounts:signInWithPassword" && m == "POST") return password_sign_in(req);
  if (token == "/v1/token" && m == "POST") return token_renewal(req);
  if (accounts == "/v1/accounts:signInWithIdp" && m == "POST") return idp_sign_in(req);
  // The Google OAuth endpoints match only bare paths, with no host prefix.
  if (p == "/o/oauth2/v2/auth" && m == "GET") return google_consent(req);
  if (p == "/token" && m == "POST") return google_token(req);
  if (p == "/search" && m == "GET") return place_search(req);
  if (p == "/api/v1/auth/forgot-password" && m == "POST") return forgot_password(req);
  auto seg = split_path(p);
  // Any method under api/v1 goes to marketplace, which answers 401, 403, 404 or 405 itself.
  if (seg.size() >= 2 && seg[0] == "api" && seg[1] == "v1") return marketplace(req, seg);
  return Reply::json(404, json{{"error", "Not found"}});
}

// ---- identity service -------------------------------------------------------

json Backend::sign_in_reply(const json& account, const Tokens& t) const {
  // expiresIn echoes the raw text given to set_token_lifetime, and the display name comes from the
  // account's me profile.
  return {{"kind", "identitytoolkit#VerifyPasswordResponse"},
          {"localId", account.value("local_id", "")},
          {"email", account.value("email", "")},
          {"displayName", display_name(account.value("me", json::object()))},
          {"idToken", t.id_token},
          {"registered", true},
          {"refreshToken", t.refresh_token},
          {"expiresIn", lifetime_}};
}

// Checks run in a fixed order: key, JSON, email, password, account, password match, and only then
// disabled. A disabled account given a wrong password therefore reports INVALID_PASSWORD. A
// missing key query parameter compares unequal to the configured apiKey and fails.
Reply Backend::password_sign_in(const RecordedRequest& req) {
  if (req.query_param("key") != data_["firebase_config"].value("apiKey", ""))
    return firebase_error("API key not valid. Please pass a valid API key.");
  auto body = parse_body(req);
  if (!body || !body->is_object()) return firebase_error("INVALID_JSON_PAYLOAD");
  if (!body->value("email", json()).is_string() || (*body)["email"].get<std::string>().empty())
    return firebase_error("INVALID_EMAIL");
  if (!body->value("password", json()).is_string() || (*body)["password"].get<std::string>().empty())
    return firebase_error("MISSING_PASSWORD");
  json* acc = account_by_email((*body)["email"].get<std::string>());
  if (!acc) return firebase_error("EMAIL_NOT_FOUND");
  if (acc->value("password", "") != (*body)["password"].get<std::string>()) return firebase_error("INVALID_PASSWORD");
  if (acc->value("disabled", false)) return firebase_error("USER_DISABLED");
  return Reply::json(200, sign_in_reply(*acc, issue_locked(*acc)));
}

// Expects a form-encoded body with grant_type=refresh_token. The refresh token is returned
// unchanged and mapped to a newly minted id token, and earlier id tokens for it stay valid.
// project_id echoes messagingSenderId, or "0" when that is unset.
Reply Backend::token_renewal(const RecordedRequest& req) {
  if (req.query_param("key") != data_["firebase_config"].value("apiKey", ""))
    return firebase_error("API key not valid. Please pass a valid API key.");
  auto grant = form_value(req.body, "grant_type");
  if (!grant) return firebase_error("MISSING_GRANT_TYPE");
  if (*grant != "refresh_token") return firebase_error("INVALID_GRANT_TYPE");
  auto rt = form_value(req.body, "refresh_token");
  if (!rt || rt->empty()) return firebase_error("MISSING_REFRESH_TOKEN");
  auto it = refresh_tokens_.find(*rt);
  if (it == refresh_tokens_.end()) return firebase_error("INVALID_REFRESH_TOKEN");
  json* acc = account_by_email(it->second);
  if (!acc) return firebase_error("USER_NOT_FOUND");
  if (acc->value("disabled", false)) return firebase_error("USER_DISABLED");
  // counter_ is bumped before minting, as issue_locked does, so the n claim differs from every
  // earlier token.
  ++counter_;
  const std::string id = make_id_token(*acc);
  id_tokens_[id] = it->second;
  refresh_of_id_[id] = *rt;
  return Reply::json(200,
                     json{{"access_token", id},
                          {"expires_in", lifetime_},
                          {"token_type", "Bearer"},
                          {"refresh_token", *rt},
                          {"id_token", id},
                          {"user_id", acc->value("local_id", "")},
                          {"project_id", data_["firebase_config"].value("messagingSenderId", "0")}});
}

// Accepts only id tokens that google_token minted and recorded in google_id_tokens_, and the
// postBody form must name providerId google.com. On success it signs in the mapped account like a
// password sign-in and echoes the Google token as oauthIdToken. The Google token is not consumed,
// so it can sign in again.
Reply Backend::idp_sign_in(const RecordedRequest& req) {
  if (req.query_param("key") != data_["firebase_config"].value("apiKey", ""))
    return firebase_error("API key not valid. Please pass a valid API key.");
  auto body = parse_body(req);
  if (!body || !body->is_object()) return firebase_error("INVALID_JSON_PAYLOAD");
  if (!body->value("requestUri", json()).is_string()) return firebase_error("MISSING_REQUEST_URI");
  if (!body->value("postBody", json()).is_string()) return firebase_error("MISSING_OR_INVALID_POST_BODY");
  const std::string post = (*body)["postBody"].get<std::string>();
  auto provider = form_value(post, "providerId");
  if (provider != "google.com") return firebase_error("INVALID_PROVIDER_ID : Provider Id is not supported.");
  auto token = form_value(post, "id_token");
  // An absent id_token falls into the malformed-token error below, so *token in the reply always
  // refers to a present value.
  auto it = token ? google_id_tokens_.find(*token) : google_id_tokens_.end();
  if (it == google_id_tokens_.end())
    return firebase_error("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token malformed");
  json* acc = account_by_email(it->second);
  if (!acc) return firebase_error("EMAIL_NOT_FOUND");
  if (acc->value("disabled", false)) return firebase_error("USER_DISABLED");
  const Tokens t = issue_locked(*acc);
  const json me = acc->value("me", json::object());
  return Reply::json(200,
                     json{{"federatedId", "https://accounts.google.com/" + acc->value("local_id", "")},
                          {"providerId", "google.com"},
                          {"email", acc->value("email", "")},
                          {"emailVerified", true},
                          {"firstName", me.value("first_name", json(""))},
                          {"lastName", me.value("last_name", json(""))},
                          {"fullName", display_name(me)},
                          {"displayName", display_name(me)},
                          {"localId", acc->value("local_id", "")},
                          {"idToken", t.id_token},
                          {"refreshToken", t.refresh_token},
                          {"expiresIn", lifetime_},
                          {"oauthIdToken", *token},
                          {"kind", "identitytoolkit#VerifyAssertionResponse"}});
}

// ---- Google OAuth ----------------------------------------------------------

Reply Backend::google_consent(const RecordedRequest& req) {
  // Requires redirect_uri, client_id, response_type=code and an S256 code challenge. The issued
  // code records the account chosen by set_google_account, the redirect, the challenge and the
  // client. The browser is then sent back to redirect_uri with the code.
  auto redirect = req.query_param("redirect_uri");
  auto client = req.query_param("client_id");
  if (!redirect || redirect->empty() || !client || client->empty())
    return Reply::text(400, "400. That's an error. Error: invalid_request (missing client_id or redirect_uri)");
  if (req.query_param("response_type") != "code" || req.query_param("code_challenge_method") != "S256" ||
      !req.query_param("code_challenge"))
    return Reply::text(400, "400. That's an error. Error: invalid_request");
  const std::string code = "4/0Afake" + random_hex(20);
  google_codes_[code] = {google_account_, *redirect, *req.query_param("code_challenge"), *client};
  std::string location = *redirect + "?";
  // state is copied into the redirect exactly as received, without re-encoding.
  if (auto st = req.query_param("state")) location += "state=" + *st + "&";
  location += "code=" + code + "&scope=email%20openid%20profile&authuser=0&prompt=consent";
  return Reply::make(302, {{"Location", location}, {"Content-Type", "text/html; charset=UTF-8"}}, "<html>Moved</html>");
}

// Exchanges a one-shot code. The code is erased as soon as it is found, so a later failed check
// still uses it up. client_id and redirect_uri must equal those from the consent step, and
// base64url(SHA-256(code_verifier)) must equal the stored challenge. The returned id_token is
// recorded for idp_sign_in.
Reply Backend::google_token(const RecordedRequest& req) {
  const std::string& b = req.body;
  if (form_value(b, "grant_type") != "authorization_code")
    return google_error("unsupported_grant_type", "Invalid grant_type: " + form_value(b, "grant_type").value_or(""));
  auto code = form_value(b, "code");
  if (!code) return google_error("invalid_request", "Missing required parameter: code");
  auto it = google_codes_.find(*code);
  if (it == google_codes_.end()) return google_error("invalid_grant", "Malformed auth code.");
  const GoogleCode gc = it->second;
  google_codes_.erase(it);  // one-shot
  if (form_value(b, "client_id") != gc.client_id)
    return google_error("invalid_client", "The OAuth client was not found.");
  if (form_value(b, "redirect_uri") != gc.redirect_uri) return google_error("redirect_uri_mismatch", "Bad Request");
  auto verifier = form_value(b, "code_verifier");
  if (!verifier) return google_error("invalid_request", "Missing code verifier.");
  if (base64url(sha256(*verifier)) != gc.challenge) return google_error("invalid_grant", "Invalid code verifier.");
  const json* acc = account_by_email(gc.email);
  // The email need not belong to an account. In that case sub is "0" and the name is empty, and
  // idp_sign_in later rejects the token with EMAIL_NOT_FOUND.
  const json me = acc ? acc->value("me", json::object()) : json::object();
  const json payload = {{"iss", "https://accounts.google.com"},
                        {"aud", gc.client_id},
                        {"sub", acc ? acc->value("local_id", "") : std::string("0")},
                        {"email", gc.email},
                        {"email_verified", true},
                        {"name", display_name(me)}};
  const std::string id_token =
      base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url(payload.dump()) + "." + base64url(random_hex(16));
  google_id_tokens_[id_token] = gc.email;
  return Reply::json(200,
                     json{{"access_token", "ya29.fake-" + random_hex(16)},
                          {"expires_in", 3599},
                          {"scope", "openid https://www.googleapis.com/auth/userinfo.email"},
                          {"token_type", "Bearer"},
                          {"id_token", id_token}});
}

// ---- place search -----------------------------------------------------------

Reply Backend::place_search(const RecordedRequest& req) {
  // Matching is done on lowercased ASCII, so "WARSZAWA" finds "Warszawa", but non-ASCII capitals
  // do not fold.
  const std::string q = ascii_lower(req.query_param("q").value_or(""));
  std::size_t limit = 10;
  // A numeric limit is capped at 50, and a missing or non-numeric one leaves 10. For example,
  // limit=100 gives 50, and limit=0 returns an empty list.
  if (auto l = req.query_param("limit"); l && parse_id(*l)) limit = std::min<std::size_t>(*parse_id(*l), 50);
  std::vector<std::string> words;
  std::size_t i = 0;
  // Splits on spaces and commas, so "ul. długa, 5" gives the words "długa" and "5".
  while (i < q.size()) {
    auto j = q.find_first_of(" ,", i);
    if (j == std::string::npos) j = q.size();
    // Street prefixes are not part of the place names.
    const std::string w = q.substr(i, j - i);
    if (!w.empty() && w != "ul." && w != "al." && w != "pl." && w != "os.") words.push_back(w);
    i = j + 1;
  }
  json out = json::array();
  // A place matches when every word occurs somewhere in its lowercased display_name, in any order.
  // Having no words gives an empty list. Places are taken in fixture order until the limit is
  // reached.
  for (const auto& place : data_["places"]) {
    if (out.size() >= limit || words.empty()) break;
    const std::string name = ascii_lower(place.value("display_name", ""));
    bool all = true;
    for (const auto& w : words) all = all && name.find(w) != std::string::npos;
    if (all) out.push_back(place);
  }
  // Uses Reply::make so the Content-Type carries an explicit UTF-8 charset.
  return Reply::make(200, {{"Content-Type", "application/json; charset=utf-8"}}, out.dump());
}

// Only checks that email is a string containing '@'.
Reply Backend::forgot_password(const RecordedRequest& req) {
  auto body = parse_body(req);
  if (!body || !body->is_object() || !body->value("email", json()).is_string() ||
      (*body)["email"].get<std::string>().find('@') == std::string::npos)
    return api_error(req, 400, "Podaj poprawny adres e-mail.", "Enter a valid e-mail address.");
  // Same answer whether or not the account exists.
  return Reply::json(200, json{{"ok", true}});
}

// ---- marketplace REST --------------------------------------------------------

Reply Backend::marketplace(const RecordedRequest& req, const std::vector<std::string>& seg) {
  // Every marketplace call needs a resolved account. GET and PUT on me work for any account, while
  // all other paths require me.type "provider". Paths are matched on the segments after api/v1,
  // and unmatched ones fall through to the localized 404 at the end.
  json* acc = account_for(req);
  if (!acc) return Reply::json(401, json{{"error", "unauthorized"}});
  json& me = (*acc)["me"];
  const std::string& m = req.method;
  const std::size_t n = seg.size();
  // True when the segments after api/v1 equal parts exactly, with "{}" standing for any segment
  // parse_id accepts. For /api/v1/route-slots/7, is({"route-slots","{}"}) holds, but
  // is({"route-slots"}) does not, and neither matches /route-slots/x.
  auto is = [&](std::initializer_list<const char*> parts) {
    if (parts.size() != n - 2) return false;
    std::size_t k = 2;
    for (const char* p : parts) {
      if (std::string_view(p) != "{}" && seg[k] != p) return false;
      if (std::string_view(p) == "{}" && !parse_id(seg[k])) return false;
      ++k;
    }
    return true;
  };
  // Called only after is or parse_id has accepted segment k, so the dereference always has a
  // value.
  auto id_at = [&](std::size_t k) { return *parse_id(seg[k]); };
  auto bad_method = [&] { return api_error(req, 405, "Metoda niedozwolona.", "Method not allowed."); };
  auto bad_body = [&](const char* pl, const char* en) { return api_error(req, 400, pl, en); };

  if (is({"me"})) {
    if (m == "GET") return Reply::json(200, me);
    if (m != "PUT") return bad_method();
    auto body = parse_body(req);
    // Only service_radius_km is updated, and only when it is numeric; other body keys are ignored.
    if (!body || !body->is_object() || !body->value("service_radius_km", json()).is_number())
      return bad_body("Nieprawidłowy promień obsługi.", "Invalid service radius.");
    me["service_radius_km"] = (*body)["service_radius_km"];
    return Reply::json(200, me);
  }
  if (me.value("type", "") != "provider")
    return api_error(req, 403, "Dostęp tylko dla kont dostawców.", "Provider account required.");

  json& requests = data_["service_requests"];
  json& offers = data_["offers"];
  // A provider profile without an id yields 0, which is then stored as provider_id on assignments
  // and new slots.
  const std::uint64_t my_id = me.value("id", std::uint64_t{0});

  // lat, lng and max_distance must be finite numbers. status defaults to PENDING and must match
  // exactly, and type is optional. Requests missing coordinates are measured from 0,0.
  if (is({"service-requests"}) && m == "GET") {
    auto lat = parse_double(req.query_param("lat"));
    auto lng = parse_double(req.query_param("lng"));
    auto maxd = parse_double(req.query_param("max_distance"));
    if (!lat || !lng || !maxd)
      return api_error(
          req, 422, "Wymagane parametry: lat, lng, max_distance.", "lat, lng and max_distance are required.");
    const std::string status = req.query_param("status").value_or("PENDING");
    const auto type = req.query_param("type");
    json out = json::array();
    for (const auto& r : requests) {
      if (r.value("emergency_status", json()) != json(status)) continue;
      if (type && r.value("emergency_type", json()) != json(*type)) continue;
      // A distance of 12.3456 km is compared with max_distance unrounded and listed as 12.35.
      const double d = distance_km(*lat, *lng, r.value("latitude", 0.0), r.value("longitude", 0.0));
      if (d > *maxd) continue;
      bool offered = false;
      // already_offered is true when any offer of any status points at this request.
      for (const auto& o : offers) offered = offered || o.value("assistance_request_id", json()) == r["id"];
      out.push_back({{"id", r["id"]},
                     {"created_at", r.value("created_at", json())},
                     {"status", r.value("emergency_status", json())},
                     {"type", r.value("emergency_type", json())},
                     {"distance", std::round(d * 100) / 100},
                     {"latitude", r["latitude"]},
                     {"longitude", r["longitude"]},
                     {"user", user_short(r.value("user", json()))},
                     {"description", r.value("description", json())},
                     {"details", r.value("details", json())},
                     {"images", r.value("images", json::array())},
                     {"is_referred_client", r.value("is_referred_client", false)},
                     {"already_offered", offered},
                     {"cluster", r.value("cluster", json())},
                     {"route_slot_id", r.value("route_slot_id", json())},
                     {"route_slot", r.value("route_slot", json())}});
    }
    return Reply::json(200, out);
  }
  // Returns the fixture's history list as is.
  if (is({"service-requests", "provider-history"}) && m == "GET") return Reply::json(200, data_["history"]);
  // Any /service-requests/<id> path first needs the request to exist, so an unknown id gives 404
  // even for unsupported sub-paths.
  if (n >= 4 && seg[2] == "service-requests" && parse_id(seg[3])) {
    json* r = find_by(requests, "id", id_at(3));
    if (!r) return api_error(req, 404, "Nie znaleziono zgłoszenia.", "Service request not found.");
    if (is({"service-requests", "{}"})) {
      if (m != "GET") return bad_method();
      json out = *r;
      // The detail view omits is_referred_client, which the list view includes.
      out.erase("is_referred_client");
      return Reply::json(200, out);
    }
    // A null assigned_user_id clears the assignment; otherwise it must be the unsigned id of a
    // listed employee. Assigning stores a short user record and a driver entry of kind user, and
    // sets provider_id to the caller.
    if (is({"service-requests", "{}", "assign"}) && m == "POST") {
      auto body = parse_body(req);
      if (!body || !body->is_object() || !body->contains("assigned_user_id"))
        return bad_body("Brak pola assigned_user_id.", "assigned_user_id is required.");
      const json& uid = (*body)["assigned_user_id"];
      if (uid.is_null()) {
        (*r)["assigned_user_id"] = nullptr;
        (*r)["assigned_user"] = nullptr;
        (*r)["assigned_driver"] = nullptr;
        return Reply::json(200, json{{"ok", true}, {"assigned_user_id", nullptr}});
      }
      json* emp = uid.is_number_unsigned() ? find_by(data_["employees"], "id", uid.get<std::uint64_t>()) : nullptr;
      if (!emp) return api_error(req, 404, "Nie znaleziono pracownika.", "Employee not found.");
      (*r)["assigned_user_id"] = uid;
      (*r)["assigned_user"] = user_short(*emp);
      (*r)["assigned_driver"] = {{"kind", "user"},
                                 {"label", display_name(*emp)},
                                 {"email", emp->value("email", json())},
                                 {"user_id", uid},
                                 {"contact_id", nullptr},
                                 {"link_active", false}};
      (*r)["provider_id"] = my_id;
      return Reply::json(200, json{{"ok", true}, {"assigned_user_id", uid}});
    }
    // Assigns the request to a driver by e-mail. The address needs an '@', the name is optional,
    // and the driver label falls back to the address. A driver contact with the same e-mail lends
    // its id, the last one when several match. The returned URL carries a fresh random token that
    // is not stored.
    if (is({"service-requests", "{}", "fulfillment-link"}) && m == "POST") {
      auto body = parse_body(req);
      if (!body || !body->is_object() || !body->value("email", json()).is_string() ||
          (*body)["email"].get<std::string>().find('@') == std::string::npos)
        return bad_body("Podaj poprawny adres e-mail kierowcy.", "Enter a valid driver e-mail address.");
      const std::string email = (*body)["email"];
      const json name = body->value("name", json()).is_string() ? (*body)["name"] : json();
      json contact_id = nullptr;
      for (const auto& c : data_["driver_contacts"])
        if (c.value("email", "") == email) contact_id = c["id"];
      const std::string sent_at = now_rfc3339();
      json driver = {{"kind", "email"},
                     {"label", name.is_string() ? name : json(email)},
                     {"email", email},
                     {"user_id", nullptr},
                     {"contact_id", contact_id},
                     {"link_active", true}};
      (*r)["fulfillment_driver_email"] = email;
      (*r)["fulfillment_driver_name"] = name;
      (*r)["fulfillment_token_sent_at"] = sent_at;
      (*r)["fulfillment_link_active"] = true;
      (*r)["assigned_driver"] = driver;
      (*r)["provider_id"] = my_id;
      return Reply::json(200,
                         json{{"email", email},
                              {"url", "https://brivolta.pl/realizacja/" + random_hex(16)},
                              {"sent", true},
                              {"sent_at", sent_at},
                              {"assigned_driver", driver}});
    }
    // Reports whether a link was active before, so revoking twice succeeds the second time with
    // revoked false. The assigned driver's link_active is cleared too when a driver object exists.
    if (is({"service-requests", "{}", "fulfillment-link", "revoke"}) && m == "POST") {
      const bool was = r->value("fulfillment_link_active", false);
      (*r)["fulfillment_link_active"] = false;
      if ((*r).value("assigned_driver", json()).is_object()) (*r)["assigned_driver"]["link_active"] = false;
      return Reply::json(
          200, json{{"ok", true}, {"revoked", was}, {"assigned_driver", r->value("assigned_driver", json())}});
    }
    return not_found(req);
  }

  if (is({"offers"})) {
    if (m == "GET") {
      json out = json::array();
      auto filter = req.query_param("status");
      for (const auto& o : offers) {
        // status is a comma-separated list matched exactly per piece, so "pending,accepted" keeps
        // both. An empty filter keeps only offers with an empty or missing status, since its
        // single empty piece must equal the status.
        if (filter) {
          const std::string st = o.value("status", "");
          bool hit = false;
          std::size_t i = 0;
          while (i <= filter->size()) {
            auto j = filter->find(',', i);
            if (j == std::string::npos) j = filter->size();
            hit = hit || filter->substr(i, j - i) == st;
            i = j + 1;
          }
          if (!hit) continue;
        }
        out.push_back(o);
      }
      return Reply::json(200, out);
    }
    if (m != "POST") return bad_method();
    auto body = parse_body(req);
    // Requires an unsigned assistance_request_id naming an existing request and a string
    // approx_fulfillment_at. Costs and description are copied as given, or null when absent.
    if (!body || !body->is_object() || !body->value("assistance_request_id", json()).is_number_unsigned() ||
        !body->value("approx_fulfillment_at", json()).is_string())
      return bad_body("Nieprawidłowa oferta.", "Invalid offer.");
    const json rid = (*body)["assistance_request_id"];
    if (!find_by(requests, "id", rid.get<std::uint64_t>()))
      return api_error(req, 404, "Nie znaleziono zgłoszenia.", "Service request not found.");
    // Only a pending offer blocks another. Once that offer leaves pending, a new offer for the
    // same request is accepted.
    for (const auto& o : offers)
      if (o.value("assistance_request_id", json()) == rid && o.value("status", "") == "pending")
        return api_error(
            req, 409, "Oferta dla tego zgłoszenia już istnieje.", "An offer for this request already exists.");
    json offer = {{"id", next_id(offers, 9000)},
                  {"assistance_request_id", rid},
                  {"status", "pending"},
                  {"travel_cost_gross", body->value("travel_cost_gross", json())},
                  {"assistance_cost_gross", body->value("assistance_cost_gross", json())},
                  {"description", body->value("description", json())},
                  {"approx_fulfillment_at", (*body)["approx_fulfillment_at"]}};
    offers.push_back(offer);
    return Reply::json(201, offer);
  }

  json& slots = data_["route_slots"];
  // Lists every stored slot, filtered by exact status when one is given, without checking
  // provider_id.
  if (is({"route-slots", "mine"}) && m == "GET") {
    auto status = req.query_param("status");
    json out = json::array();
    for (const auto& s : slots)
      if (!status || s.value("status", "") == *status) out.push_back(s);
    return Reply::json(200, out);
  }
  // Labels, date and cargo fields must be strings, coordinates and free_qty must be numbers, and
  // free_stops must be an integer. New slots start OPEN, get ids above 300 and belong to the
  // caller.
  if (is({"route-slots"}) && m == "POST") {
    auto body = parse_body(req);
    if (!body || !body->is_object()) return bad_body("Nieprawidłowy kurs.", "Invalid route slot.");
    for (const char* k : {"origin_label", "dest_label", "travel_date", "commodity", "packaging", "qty_unit"})
      if (!body->value(k, json()).is_string()) return bad_body("Nieprawidłowy kurs.", "Invalid route slot.");
    for (const char* k : {"origin_lat", "origin_lng", "dest_lat", "dest_lng", "free_qty"})
      if (!body->value(k, json()).is_number()) return bad_body("Nieprawidłowy kurs.", "Invalid route slot.");
    if (!body->value("free_stops", json()).is_number_integer())
      return bad_body("Nieprawidłowy kurs.", "Invalid route slot.");
    json slot = {{"id", next_id(slots, 300)},
                 {"provider_id", my_id},
                 {"status", "OPEN"},
                 {"time_hint", body->value("time_hint", json())},
                 {"notes", body->value("notes", json())}};
    for (const char* k : {"origin_label",
                          "origin_lat",
                          "origin_lng",
                          "dest_label",
                          "dest_lat",
                          "dest_lng",
                          "travel_date",
                          "commodity",
                          "packaging",
                          "free_qty",
                          "qty_unit",
                          "free_stops"})
      slot[k] = (*body)[k];
    slots.push_back(slot);
    return Reply::json(201, slot);
  }
  // Checks run in order: existence (404), then action (400), then cancellation (409). A cancelled
  // slot accepts no further action, while a FULL slot can still become CANCELLED or be set FULL
  // again.
  if (is({"route-slots", "{}"}) && m == "PATCH") {
    json* s = find_by(slots, "id", id_at(3));
    if (!s) return api_error(req, 404, "Nie znaleziono kursu.", "Route slot not found.");
    auto body = parse_body(req);
    const std::string action = (body && body->is_object() && body->value("action", json()).is_string())
                                   ? (*body)["action"].get<std::string>()
                                   : std::string();
    if (action != "full" && action != "cancel") return bad_body("Nieznana akcja.", "Unknown action.");
    if (s->value("status", "") == "CANCELLED")
      return api_error(req, 409, "Kurs został anulowany.", "The route slot is cancelled.");
    (*s)["status"] = action == "full" ? "FULL" : "CANCELLED";
    return Reply::json(200, *s);
  }

  // As with service requests, an unknown cluster id answers 404 for every sub-path.
  if (n >= 4 && seg[2] == "delivery-clusters" && parse_id(seg[3])) {
    json* c = find_by(data_["delivery_clusters"], "id", id_at(3));
    if (!c) return api_error(req, 404, "Nie znaleziono trasy zbiorczej.", "Delivery cluster not found.");
    if (is({"delivery-clusters", "{}"}) && m == "GET") return Reply::json(200, *c);
    // Creates one pending offer per stop. drop_fee_gross becomes the travel cost, and quantity ×
    // unit_price_gross, rounded to cents, becomes the assistance cost. For example, quantity 3 at
    // 1.333 gives 3.999, stored as 4.0.
    if (is({"delivery-clusters", "{}", "offers"}) && m == "POST") {
      auto body = parse_body(req);
      if (!body || !body->is_object() || !body->value("unit_price_gross", json()).is_number() ||
          !body->value("drop_fee_gross", json()).is_number() ||
          !body->value("approx_fulfillment_at", json()).is_string())
        return bad_body("Nieprawidłowa oferta zbiorcza.", "Invalid cluster offer.");
      json ids = json::array();
      // A cluster without stops creates nothing and reports created 0; a stop without request_id
      // uses 0.
      for (const auto& stop : c->value("stops", json::array())) {
        const double qty = stop.value("quantity", 0.0);
        json offer = {
            {"id", next_id(offers, 9000)},
            {"assistance_request_id", stop.value("request_id", 0)},
            {"status", "pending"},
            {"travel_cost_gross", (*body)["drop_fee_gross"]},
            {"assistance_cost_gross", std::round(qty * (*body)["unit_price_gross"].get<double>() * 100) / 100},
            {"description", body->value("description", json())},
            {"approx_fulfillment_at", (*body)["approx_fulfillment_at"]}};
        offers.push_back(offer);
        ids.push_back(offer["id"]);
      }
      return Reply::json(201, json{{"cluster_id", (*c)["id"]}, {"created", ids.size()}, {"offer_ids", ids}});
    }
    return not_found(req);
  }

  if (n >= 4 && seg[2] == "provider") {
    const std::string& what = seg[3];
    // These reads return the shared fixture lists as stored, without filtering by the caller.
    if (is({"provider", "addresses"}) && m == "GET") return Reply::json(200, data_["addresses"]);
    if (is({"provider", "employees"}) && m == "GET") return Reply::json(200, data_["employees"]);
    if (is({"provider", "specializations"}) && m == "GET") return Reply::json(200, data_["specializations"]);
    // Only is_online can change, and only to a boolean; follow_schedule keeps its stored value.
    if (is({"provider", "online-status"})) {
      json& st = data_["online_status"];
      if (m == "GET") return Reply::json(200, st);
      if (m != "PUT") return bad_method();
      auto body = parse_body(req);
      if (!body || !body->is_object() || !body->value("is_online", json()).is_boolean())
        return bad_body("Brak pola is_online.", "is_online is required.");
      st["is_online"] = (*body)["is_online"];
      return Reply::json(200, st);
    }
    if (is({"provider", "payment-preferences"})) {
      json& pp = data_["payment_preferences"];
      // PATCH sets only the accept flags present in the body, and each must be boolean. If one is
      // not, flags written earlier in the loop stay changed. Both PATCH and GET then recompute the
      // effective fields and store them in pp.
      if (m == "PATCH") {
        auto body = parse_body(req);
        if (!body || !body->is_object()) return bad_body("Nieprawidłowe dane.", "Invalid data.");
        for (const char* k : {"accept_cash", "accept_online", "accept_klarna"})
          if (body->contains(k)) {
            if (!(*body)[k].is_boolean()) return bad_body("Nieprawidłowe dane.", "Invalid data.");
            pp[k] = (*body)[k];
          }
      } else if (m != "GET") {
        return bad_method();
      }
      // Online and Klarna payments are effective only when stripe_onboarding_completed is true,
      // and each accept flag defaults to true. Without that flag, available_methods is ["cash"]
      // and effective_online is false even when accept_online is true.
      const bool stripe = pp.value("stripe_onboarding_completed", false);
      pp["effective_cash"] = pp.value("accept_cash", true);
      pp["effective_online"] = pp.value("accept_online", true) && stripe;
      pp["effective_klarna"] = pp.value("accept_klarna", true) && stripe;
      pp["available_methods"] = stripe ? json::array({"cash", "online", "klarna"}) : json::array({"cash"});
      return Reply::json(200, pp);
    }
    if (what == "driver-contacts") {
      json& contacts = data_["driver_contacts"];
      // Validates the body and writes email and name into target, with name defaulting to "".
      // Returns the error reply to send, or nullopt when target was filled.
      auto read_contact = [&](json& target) -> std::optional<Reply> {
        auto body = parse_body(req);
        if (!body || !body->is_object() || !body->value("email", json()).is_string() ||
            (*body)["email"].get<std::string>().find('@') == std::string::npos)
          return bad_body("Podaj poprawny adres e-mail.", "Enter a valid e-mail address.");
        target["email"] = (*body)["email"];
        target["name"] = body->value("name", json()).is_string() ? (*body)["name"] : json("");
        return std::nullopt;
      };
      // On /provider/driver-contacts itself, GET lists the contacts and POST adds one with an id
      // above 500.
      if (n == 4) {
        if (m == "GET") return Reply::json(200, contacts);
        if (m != "POST") return bad_method();
        json c = {{"id", next_id(contacts, 500)}};
        if (auto err = read_contact(c)) return *err;
        contacts.push_back(c);
        return Reply::json(201, c);
      }
      if (is({"provider", "driver-contacts", "{}"})) {
        const std::uint64_t id = id_at(4);
        json* c = find_by(contacts, "id", id);
        if (!c) return api_error(req, 404, "Nie znaleziono kontaktu.", "Driver contact not found.");
        // Edits a copy and stores it only after validation, so a bad body leaves the contact
        // unchanged.
        if (m == "PUT") {
          json updated = *c;
          if (auto err = read_contact(updated)) return *err;
          *c = updated;
          return Reply::json(200, *c);
        }
        if (m == "DELETE") {
          // Removes every contact carrying this id, duplicates included.
          contacts.erase(
              std::remove_if(
                  contacts.begin(), contacts.end(), [&](const json& e) { return e.value("id", json()) == json(id); }),
              contacts.end());
          return Reply::json(200, json{{"ok", true}});
        }
        return bad_method();
      }
    }
  }
  // Unmatched marketplace paths, including provider and driver-contact paths of other shapes, get
  // the localized 404.
  return not_found(req);
}

}  // namespace fake::detail
