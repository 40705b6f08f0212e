// The settings of the process and their persisted, page-facing subset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config {

inline constexpr const char* kEnvApiBaseUrl = "BRV_API_BASE_URL";
inline constexpr const char* kEnvGoogleClientId = "BRV_GOOGLE_DESKTOP_CLIENT_ID";
inline constexpr const char* kEnvGoogleClientSecret = "BRV_GOOGLE_DESKTOP_CLIENT_SECRET";

// The subset stored in settings.json and exchanged with the page (field order
// is the order of the JSON keys).
struct PublicSettings {
  std::string api_base_url;
  std::optional<double> base_latitude;
  std::optional<double> base_longitude;
  std::string base_label;
  double radius_km = 50.0;
  bool sound_enabled = true;
  bool start_minimized = false;
  std::string language = "pl";

  // Compact JSON: all eight keys in field order, absent coordinates as null.
  std::string to_json() const;
  // The settings.json form: one key per line, two-space indent, no newline
  // at the end.
  std::string to_pretty_json() const;

  friend bool operator==(const PublicSettings&, const PublicSettings&) = default;
};

// All settings in memory; the Google values never reach a file or the page.
struct AppSettings {
  std::string api_base_url;
  std::optional<double> base_latitude;
  std::optional<double> base_longitude;
  std::string base_label;
  double radius_km = 50.0;
  bool sound_enabled = true;
  bool start_minimized = false;
  std::string language = "pl";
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
  // The eight persisted fields, language normalised.
  PublicSettings to_public() const;
};

std::string default_language();
// "en" in any ASCII case stays "en"; everything else becomes "pl".
std::string normalize_language(std::string_view language);

}  // namespace config
