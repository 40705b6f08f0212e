// Feeds arbitrary bytes to the place-search reply reader. Besides memory
// errors it checks that every hit has finite coordinates and that the hits
// are written for the page as JSON that reads back to the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/place_hits.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto hits = commands::read_place_hits(text);
  if (!hits) return 0;
  for (const commands::PlaceHit& h : *hits) {
    if (!std::isfinite(h.latitude) || !std::isfinite(h.longitude)) fuzz::fail("coordinate not finite");
  }
  const auto page = json::read<nlohmann::json>(json::write(*hits));
  if (!page.ok() || !page.value().is_array() || page.value().size() != hits->size())
    fuzz::fail("hits do not read back");
  for (std::size_t i = 0; i < hits->size(); ++i) {
    const nlohmann::json& h = page.value()[i];
    if (h["label"] != (*hits)[i].label || h["latitude"].get<double>() != (*hits)[i].latitude ||
        h["longitude"].get<double>() != (*hits)[i].longitude) {
      fuzz::fail("hit changes on the way to the page");
    }
  }
  return 0;
}
