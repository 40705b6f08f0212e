// The place-search service's reply as the page receives it: the one reader of
// a reply body, a plain function apart from the requests and their pacing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace commands {

// One search hit as the page receives it.
struct PlaceHit {
  std::string label;
  double latitude = 0.0;
  double longitude = 0.0;

  static constexpr auto schema() {
    return json::record<PlaceHit>("PlaceHit",
                                  3,
                                  json::required("label", &PlaceHit::label),
                                  json::required("latitude", &PlaceHit::latitude),
                                  json::required("longitude", &PlaceHit::longitude));
  }
  friend bool operator==(const PlaceHit&, const PlaceHit&) = default;
};
void write_value(json::Writer& w, const PlaceHit& v);

// The hits of a search reply body, in its order: elements whose "lat" and
// "lon" are JSON strings holding a finite decimal number, labelled with their
// "display_name" text or "—". None when the body is not a JSON array.
std::optional<std::vector<PlaceHit>> read_place_hits(std::string_view body);

}  // namespace commands
