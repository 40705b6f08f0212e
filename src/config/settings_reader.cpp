#include "config/settings_reader.h"

#include <string>

#include "config/base_url.h"

namespace config {
namespace {

// A base URL read as a string and then held to the base-URL rule, so the
// refusal points at the value in the text.
struct BaseUrl {
  std::string value;
};

bool read_value(json::Reader& r, BaseUrl& v) {
  if (!r.read_string(v.value)) return false;
  if (auto problem = base_url_problem(v.value)) {
    return r.fail_here("invalid value for `api_base_url`: " + *problem);
  }
  return true;
}

// PublicSettings as read: the same fields, in the same order.
struct Incoming {
  BaseUrl api_base_url;
  std::optional<double> base_latitude;
  std::optional<double> base_longitude;
  std::string base_label;
  double radius_km = 0.0;
  bool sound_enabled = false;
  bool start_minimized = false;
  std::string language = default_language();
};

constexpr auto kIncoming = json::record<Incoming>(
    "PublicSettings", /*min_array=*/7,
    json::required("api_base_url", &Incoming::api_base_url),
    json::field("base_latitude", &Incoming::base_latitude),
    json::field("base_longitude", &Incoming::base_longitude),
    json::required("base_label", &Incoming::base_label),
    json::required("radius_km", &Incoming::radius_km),
    json::required("sound_enabled", &Incoming::sound_enabled),
    json::required("start_minimized", &Incoming::start_minimized),
    json::field("language", &Incoming::language));

bool read_value(json::Reader& r, Incoming& v) { return kIncoming.read(r, v); }

}  // namespace

bool read_value(json::Reader& r, PublicSettings& v) {
  Incoming in;
  if (!read_value(r, in)) return false;
  v.api_base_url = std::move(in.api_base_url.value);
  v.base_latitude = in.base_latitude;
  v.base_longitude = in.base_longitude;
  v.base_label = std::move(in.base_label);
  v.radius_km = in.radius_km;
  v.sound_enabled = in.sound_enabled;
  v.start_minimized = in.start_minimized;
  v.language = normalize_language(in.language);
  return true;
}

json::Expected<PublicSettings> read_public_settings(std::string_view text, json::Options opts) {
  return json::read<PublicSettings>(text, opts);
}

}  // namespace config
