#include "api/models/offers.h"

#include "api/models/codec.h"
#include "json/writer.h"

namespace api::models {

std::vector<OfferItem> read_offer_list_lenient(std::string_view text) {
  if (auto strict = json::read<std::vector<OfferItem>>(text); strict.ok()) return std::move(strict).value();
  auto parsed = json::read<nlohmann::json>(text);
  std::vector<OfferItem> kept;
  if (!parsed.ok() || !parsed.value().is_array()) return kept;
  for (const auto& element : parsed.value()) {
    // The element is written back to text and read by the same rules; a
    // parsed value cannot repeat a key, and a position in that text means nothing.
    if (auto offer = json::read<OfferItem>(json::dump(element), {.positions = false}); offer.ok())
      kept.push_back(std::move(offer).value());
  }
  return kept;
}

nlohmann::json CreateOfferBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  put_fields(body, form);
  put_fields(body, position);
  return body;
}

nlohmann::json CreateClusterOffersBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  put_fields(body, form);
  body.erase("cluster_id");  // it travels in the path
  put_fields(body, position);
  return body;
}

}  // namespace api::models
