// The settings of the process and their persisted, page-facing subset.
#pragma once

#include <optional>
#include <string>

namespace config {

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
  void apply_public(const PublicSettings& p);
  void apply_env_secrets();
  PublicSettings to_public() const;
};

std::string default_language();
// "en" in any ASCII case stays "en"; everything else becomes "pl".
std::string normalize_language(std::string_view language);

}  // namespace config
