#include "api/models/offers.h"

#include "api/models/codec.h"
#include "json/writer.h"

namespace api::models {

namespace {

using json::field;
using json::required;

constexpr auto kOfferItem = json::record<OfferItem>(
    "OfferItem", 6,
    required("id", &OfferItem::id),
    required("assistance_request_id", &OfferItem::assistance_request_id),
    field("status", &OfferItem::status),
    field("travel_cost_gross", &OfferItem::travel_cost_gross),
    field("assistance_cost_gross", &OfferItem::assistance_cost_gross),
    field("description", &OfferItem::description));

using FLR = FulfillmentLinkResult;
constexpr auto kFulfillmentLinkResult = json::record<FLR>(
    "FulfillmentLinkResult", 2,
    required("email", &FLR::email),
    required("url", &FLR::url),
    field("sent", &FLR::sent),
    field("sent_at", &FLR::sent_at),
    field("assigned_driver", &FLR::assigned_driver));

using RFLR = RevokeFulfillmentLinkResult;
constexpr auto kRevokeFulfillmentLinkResult = json::record<RFLR>(
    "RevokeFulfillmentLinkResult", 0,
    field("ok", &RFLR::ok),
    field("revoked", &RFLR::revoked),
    field("assigned_driver", &RFLR::assigned_driver));

}  // namespace

bool read_value(json::Reader& r, OfferItem& v) { return kOfferItem.read(r, v); }
bool read_value(json::Reader& r, FulfillmentLinkResult& v) { return kFulfillmentLinkResult.read(r, v); }
bool read_value(json::Reader& r, RevokeFulfillmentLinkResult& v) { return kRevokeFulfillmentLinkResult.read(r, v); }
void write_value(json::Writer& w, const OfferItem& v) { kOfferItem.write(w, v); }
void write_value(json::Writer& w, const FulfillmentLinkResult& v) { kFulfillmentLinkResult.write(w, v); }
void write_value(json::Writer& w, const RevokeFulfillmentLinkResult& v) { kRevokeFulfillmentLinkResult.write(w, v); }

Result<OfferItem> OfferItem::from_json(std::string_view text) { return read_text<OfferItem>(text); }

Result<std::vector<OfferItem>> OfferItem::list_from_json(std::string_view text) {
  return read_text<std::vector<OfferItem>>(text);
}

Result<OfferItem> OfferItem::from_value(const nlohmann::json& value) {
  // The value is written back to text and read by the same rules; a parsed
  // value cannot repeat a key, and its position in some text is meaningless.
  auto r = json::read<OfferItem>(json::dump(value), {.positions = false});
  if (!r.ok()) return AppError::from_json_error(r.error().describe());
  return std::move(r).value();
}

std::vector<OfferItem> OfferItem::list_from_json_lenient(std::string_view text) {
  if (auto strict = json::read<std::vector<OfferItem>>(text); strict.ok()) return std::move(strict).value();
  auto parsed = json::read<nlohmann::json>(text);
  std::vector<OfferItem> kept;
  if (!parsed.ok() || !parsed.value().is_array()) return kept;
  for (const auto& element : parsed.value()) {
    if (auto offer = from_value(element); offer.ok()) kept.push_back(std::move(offer).value());
  }
  return kept;
}

std::string OfferItem::to_json() const { return write_text(*this); }

nlohmann::json CreateOfferBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  body["assistance_request_id"] = assistance_request_id;
  body["approx_fulfillment_at"] = approx_fulfillment_at;
  put_if(body, "travel_cost_gross", travel_cost_gross);
  put_if(body, "assistance_cost_gross", assistance_cost_gross);
  put_if(body, "description", description);
  put_if(body, "provider_latitude", provider_latitude);
  put_if(body, "provider_longitude", provider_longitude);
  put_if(body, "approx_distance", approx_distance);
  return body;
}

Result<FulfillmentLinkResult> FulfillmentLinkResult::from_json(std::string_view text) {
  return read_text<FulfillmentLinkResult>(text);
}
std::string FulfillmentLinkResult::to_json() const { return write_text(*this); }

Result<RevokeFulfillmentLinkResult> RevokeFulfillmentLinkResult::from_json(std::string_view text) {
  return read_text<RevokeFulfillmentLinkResult>(text);
}
std::string RevokeFulfillmentLinkResult::to_json() const { return write_text(*this); }

}  // namespace api::models
