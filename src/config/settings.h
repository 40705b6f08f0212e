// The settings of the process and their persisted, page-facing subset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace config {

inline constexpr const char* kEnvApiBaseUrl = "BRV_API_BASE_URL";
inline constexpr const char* kEnvGoogleClientId = "BRV_GOOGLE_DESKTOP_CLIENT_ID";
inline constexpr const char* kEnvGoogleClientSecret = "BRV_GOOGLE_DESKTOP_CLIENT_SECRET";

std::string default_language();
// "en" in any ASCII case stays "en"; everything else becomes "pl".
std::string normalize_language(std::string_view language);

// Field checks of the reader: the base-URL rule (config/base_url.h), and the
// language put into its normal form.
std::optional<std::string> check_base_url(std::string& url);
std::optional<std::string> settle_language(std::string& language);

// The subset stored in settings.json and exchanged with the page. Its one
// field list below drives the reader (the file and the "settings" argument),
// the compact page form (json::write) and the file form (json::write_pretty).
struct PublicSettings {
  std::string api_base_url;
  std::optional<double> base_latitude;
  std::optional<double> base_longitude;
  std::string base_label;
  double radius_km = 50.0;
  bool sound_enabled = true;
  bool start_minimized = false;
  std::string language = "pl";

  static constexpr auto schema() {
    using P = PublicSettings;
    return json::record<P>("PublicSettings",
                           /*min_array=*/7,
                           json::required("api_base_url", &P::api_base_url, &check_base_url),
                           json::field("base_latitude", &P::base_latitude),
                           json::field("base_longitude", &P::base_longitude),
                           json::required("base_label", &P::base_label),
                           json::required("radius_km", &P::radius_km),
                           json::required("sound_enabled", &P::sound_enabled),
                           json::required("start_minimized", &P::start_minimized),
                           json::field("language", &P::language, &settle_language));
  }

  // json::write(*this): all eight keys in field order, absent coordinates as null.
  std::string to_json() const { return json::write(*this); }
  // json::write_pretty(*this): the settings.json form (no newline at the end).
  std::string to_pretty_json() const { return json::write_pretty(*this); }

  friend bool operator==(const PublicSettings&, const PublicSettings&) = default;
};

// All settings in memory: the public ones plus the Google values, which never
// reach a file or the page.
struct AppSettings : PublicSettings {
  std::string google_client_id;
  std::string google_client_secret;

  // Defaults with the three "BRV_" variables read once.
  static AppSettings defaults();
  // Takes the page's / the file's values over (language normalised); the
  // Google values stay.
  void apply_public(const PublicSettings& p);
  // Applies the three "BRV_" variables again. One that is unset, empty, not
  // UTF-8 or (for the base URL) not an acceptable base URL leaves its field.
  void apply_env_secrets();
  // The eight persisted fields, language normalised: the only way out.
  PublicSettings to_public() const;

  std::string to_json() const = delete;
  std::string to_pretty_json() const = delete;
};

}  // namespace config
