// The fake services' behaviour, without any networking: a request in, a reply
// out. Holds the fixture data, the state that requests change, and the tokens
// the fake identity service issued. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_marketplace.h"

namespace fake::detail {

// Decodes %XX escapes; '+' becomes a blank only when plus_as_space.
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// Splits "a=1&b=2" into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text, bool plus_as_space = false);
// Last value of name in a form/query text.
std::optional<std::string> form_value(std::string_view text, std::string_view name, bool plus_as_space = false);
std::string base64url(std::string_view bytes);
std::string sha256(std::string_view bytes);
std::string random_hex(std::size_t bytes);
bool iequals(std::string_view a, std::string_view b);

class Backend {
 public:
  Backend();

  void load(const nlohmann::json& fixture);
  nlohmann::json data() const;
  void add_service_request(const nlohmann::json& request);
  std::string api_key() const;

  // Answers one request (never a scripted one; scripts are the server's).
  Reply handle(const RecordedRequest& req);
  // Whether a feed upgrade request carries an acceptable bearer token.
  bool feed_auth_ok(const RecordedRequest& req);

  std::string issue_id_token(const std::string& email);
  std::string refresh_token_for(const std::string& id_token) const;
  void revoke_id_tokens();
  void revoke_refresh_tokens();
  void set_accept_any_token(bool accept);
  void set_token_lifetime(std::string seconds_text);
  void set_google_account(const std::string& email);

 private:
  struct Tokens {
    std::string id_token;
    std::string refresh_token;
  };

  // All below run with mu_ held.
  Reply route(const RecordedRequest& req);
  Reply marketplace(const RecordedRequest& req, const std::vector<std::string>& seg);
  Reply password_sign_in(const RecordedRequest& req);
  Reply token_renewal(const RecordedRequest& req);
  Reply idp_sign_in(const RecordedRequest& req);
  Reply google_consent(const RecordedRequest& req);
  Reply google_token(const RecordedRequest& req);
  Reply place_search(const RecordedRequest& req);
  Reply forgot_password(const RecordedRequest& req);

  nlohmann::json* account_by_email(const std::string& email);
  nlohmann::json* account_for(const RecordedRequest& req);
  Tokens issue_locked(const nlohmann::json& account);
  nlohmann::json sign_in_reply(const nlohmann::json& account, const Tokens& t) const;
  std::string make_id_token(const nlohmann::json& account) const;

  mutable std::mutex mu_;
  nlohmann::json data_;
  std::map<std::string, std::string> id_tokens_;       // id token -> e-mail
  std::map<std::string, std::string> refresh_tokens_;  // refresh token -> e-mail
  std::map<std::string, std::string> refresh_of_id_;   // id token -> refresh token
  struct GoogleCode {
    std::string email, redirect_uri, challenge, client_id;
  };
  std::map<std::string, GoogleCode> google_codes_;
  std::map<std::string, std::string> google_id_tokens_;  // Google ID token -> e-mail
  bool accept_any_token_ = false;
  std::string lifetime_ = "3600";
  std::string google_account_ = "provider@example.com";
  std::uint64_t counter_ = 0;
};

}  // namespace fake::detail
