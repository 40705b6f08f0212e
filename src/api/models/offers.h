// Offer (quote) records and the fulfilment-link results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/models/requests.h"
#include "error/result.h"
#include "json/reader.h"

namespace api::models {

// One offer as the marketplace returns it.
struct OfferItem {
  std::uint64_t id = 0;
  std::uint64_t assistance_request_id = 0;
  std::optional<std::string> status;
  std::optional<double> travel_cost_gross;
  std::optional<double> assistance_cost_gross;
  std::optional<std::string> description;

  static Result<OfferItem> from_json(std::string_view text);
  // Strict: the first element that fails fails the list.
  static Result<std::vector<OfferItem>> list_from_json(std::string_view text);
  // One already-parsed value (object or array form).
  static Result<OfferItem> from_value(const nlohmann::json& value);
  // Never fails: the strict list when it reads, else every element of a JSON
  // array that reads on its own, in order; anything else gives an empty list.
  static std::vector<OfferItem> list_from_json_lenient(std::string_view text);
  std::string to_json() const;
  friend bool operator==(const OfferItem&, const OfferItem&) = default;
};

// Body of the request that creates an offer.
struct CreateOfferBody {
  std::uint64_t assistance_request_id = 0;
  std::string approx_fulfillment_at;
  std::optional<double> travel_cost_gross;
  std::optional<double> assistance_cost_gross;
  std::optional<std::string> description;
  std::optional<double> provider_latitude;
  std::optional<double> provider_longitude;
  std::optional<double> approx_distance;

  nlohmann::json to_value() const;
};

// Answer to sending a fulfilment link.
struct FulfillmentLinkResult {
  std::string email;
  std::string url;
  bool sent = false;
  std::optional<std::string> sent_at;
  std::optional<AssignedDriver> assigned_driver;

  static Result<FulfillmentLinkResult> from_json(std::string_view text);
  std::string to_json() const;
  friend bool operator==(const FulfillmentLinkResult&, const FulfillmentLinkResult&) = default;
};

// Answer to revoking the fulfilment link.
struct RevokeFulfillmentLinkResult {
  bool ok = false;
  bool revoked = false;
  std::optional<AssignedDriver> assigned_driver;

  static Result<RevokeFulfillmentLinkResult> from_json(std::string_view text);
  std::string to_json() const;
  friend bool operator==(const RevokeFulfillmentLinkResult&, const RevokeFulfillmentLinkResult&) = default;
};

bool read_value(json::Reader& r, OfferItem& v);
bool read_value(json::Reader& r, FulfillmentLinkResult& v);
bool read_value(json::Reader& r, RevokeFulfillmentLinkResult& v);
void write_value(json::Writer& w, const OfferItem& v);
void write_value(json::Writer& w, const FulfillmentLinkResult& v);
void write_value(json::Writer& w, const RevokeFulfillmentLinkResult& v);

}  // namespace api::models
