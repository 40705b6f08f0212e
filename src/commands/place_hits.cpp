/*
 * Turns a place-search reply body into PlaceHit values. It parses the whole body into a tree and
 * keeps only object elements whose "lat" and "lon" strings read as finite numbers.
 */
#include "commands/place_hits.h"

#include <charconv>
#include <cmath>

namespace commands {
namespace {

// The whole text as a finite decimal number; "inf", "nan" and blanks refused.
std::optional<double> read_coordinate(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  double out = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars accepts "inf" and "nan", so isfinite refuses them. The end check refuses trailing
  // text such as "52.1 ", and leading blanks or '+' already fail the parse.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

}  // namespace

void write_value(json::Writer& w, const PlaceHit& v) {
  static constexpr auto kSchema = PlaceHit::schema();
  kSchema.write(w, v);
}

std::optional<std::vector<PlaceHit>> read_place_hits(std::string_view body) {
  auto parsed = json::read<nlohmann::json>(body);
  if (!parsed.ok() || !parsed.value().is_array()) return std::nullopt;
  std::vector<PlaceHit> hits;
  for (const nlohmann::json& e : parsed.value()) {
    if (!e.is_object()) continue;
    const auto lat = e.find("lat");
    const auto lon = e.find("lon");
    if (lat == e.end() || lon == e.end()) continue;
    const auto latitude = read_coordinate(*lat);
    const auto longitude = read_coordinate(*lon);
    if (!latitude || !longitude) continue;
    const auto name = e.find("display_name");
    // A missing or non-text "display_name" still keeps the hit, under a dash label.
    std::string label = name != e.end() && name->is_string() ? name->get<std::string>() : "\u2014";
    hits.push_back(PlaceHit{std::move(label), *latitude, *longitude});
  }
  return hits;
}

}  // namespace commands
