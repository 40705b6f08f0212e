/*
 * Builds the process settings from the build default and the "BRV_" environment variables. It
 * keeps the language in its normal form wherever public settings enter or leave AppSettings.
 */
#include "config/settings.h"

#include <cstdlib>

#include "build_config.h"
#include "config/base_url.h"
#include "i18n/lang.h"
#include "json/text.h"

namespace config {
namespace {

// A variable counts when it is set, not empty and valid UTF-8.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string_view s(v);
  if (s.empty() || !json::is_valid_utf8(s)) return std::nullopt;
  return std::string(s);
}

// The base URL from the environment also has to pass the base-URL rule.
std::optional<std::string> env_base_url() {
  auto v = env_value(kEnvApiBaseUrl);
  // A variable that fails the base-URL rule is dropped whole, so the field keeps its earlier value
  // instead of taking a refused URL.
  if (v && !is_acceptable_base_url(*v)) return std::nullopt;
  return v;
}

}  // namespace

std::string default_language() { return "pl"; }

// The result is only ever "en" or "pl"; anything i18n::is_en_code refuses becomes "pl".
std::string normalize_language(std::string_view language) { return i18n::is_en_code(language) ? "en" : "pl"; }

// Non-const references match the reader's field-check form. check_base_url never changes the URL,
// and settle_language never refuses, it only rewrites.
std::optional<std::string> check_base_url(std::string& url) { return base_url_problem(url); }

std::optional<std::string> settle_language(std::string& language) {
  language = normalize_language(language);
  return std::nullopt;
}

AppSettings AppSettings::defaults() {
  AppSettings s;
  s.api_base_url = BRV_DEFAULT_API_BASE_URL;
  s.language = default_language();
  // The environment is applied after the build default, so an acceptable BRV_API_BASE_URL
  // overrides it.
  s.apply_env_secrets();
  return s;
}

void AppSettings::apply_public(const PublicSettings& p) {
  // Only the PublicSettings base is assigned, so the Google values stay as they were.
  PublicSettings::operator=(p);
  language = normalize_language(p.language);
}

void AppSettings::apply_env_secrets() {
  if (auto v = env_base_url()) api_base_url = std::move(*v);
  if (auto v = env_value(kEnvGoogleClientId)) google_client_id = std::move(*v);
  if (auto v = env_value(kEnvGoogleClientSecret)) google_client_secret = std::move(*v);
}

PublicSettings AppSettings::to_public() const {
  PublicSettings p = *this;
  p.language = normalize_language(language);
  return p;
}

}  // namespace config
