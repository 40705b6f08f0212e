// The two writers of PublicSettings (the reader is in settings_reader.cpp).
#include <string>

#include "config/settings.h"
#include "json/number.h"
#include "json/text.h"

namespace config {
namespace {

void append_opt(std::string& out, const std::optional<double>& v) {
  if (v) {
    json::append_double(out, *v);
  } else {
    out += "null";
  }
}

// Writes the eight members; `sep` goes between "key" and value, `lead`
// before each key and `comma` between members.
void write_members(std::string& out, const PublicSettings& p, std::string_view lead, std::string_view sep,
                   std::string_view comma) {
  auto key = [&](std::string_view k, bool first) {
    if (!first) out += comma;
    out += lead;
    json::append_quoted(out, k);
    out += sep;
  };
  key("api_base_url", true);
  json::append_quoted(out, p.api_base_url);
  key("base_latitude", false);
  append_opt(out, p.base_latitude);
  key("base_longitude", false);
  append_opt(out, p.base_longitude);
  key("base_label", false);
  json::append_quoted(out, p.base_label);
  key("radius_km", false);
  json::append_double(out, p.radius_km);
  key("sound_enabled", false);
  out += p.sound_enabled ? "true" : "false";
  key("start_minimized", false);
  out += p.start_minimized ? "true" : "false";
  key("language", false);
  json::append_quoted(out, p.language);
}

}  // namespace

std::string PublicSettings::to_json() const {
  std::string out = "{";
  write_members(out, *this, "", ":", ",");
  out += '}';
  return out;
}

std::string PublicSettings::to_pretty_json() const {
  std::string out = "{";
  write_members(out, *this, "\n  ", ": ", ",");
  out += "\n}";
  return out;
}

}  // namespace config
